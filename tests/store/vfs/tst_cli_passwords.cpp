// kestrum-cli protects, opens, changes, removes and compacts a cabinet, with every password on
// standard input.
#include "../CabinetFixture.h"
#include "TestHome.h"
#include "core/Language.h"
#include "store/CabinetFile.h"

#include <QProcess>
#include <QtTest>

using namespace kestrum;

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run cli(const test::TestHome &home, const QString &cabinet, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(test::binary(QStringLiteral("kestrum-cli")),
            QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("--cabinet"), cabinet} + args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestCliPasswords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void protectOpenChangeRemoveAndCompact()
    {
        test::TestHome home;
        const QString cab = home.file(QStringLiteral("c.cbt"));
        test::CabinetFixture::copyTemplate(cab);
        const QStringList tree{QStringLiteral("tree")};
        // The cheaper of the two key costs keeps the many openings below quick.
        const QStringList passwd{QStringLiteral("passwd"), QStringLiteral("--key-cost"), QStringLiteral("interactive")};

        // Protect: the cabinet has no password, so the old one is an empty line.
        Run r = cli(home, cab, passwd, "\n口令 one\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(classifyCabinetFile(cab), CabinetFileKind::Protected);

        // Any command opens it with the password read from standard input, and only so.
        r = cli(home, cab, tree, "口令 one\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(!r.out.isEmpty());
        r = cli(home, cab, tree, "wrong\n");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(langArg("ErrMsg_5", {cab})), qPrintable(r.err));
        r = cli(home, cab, tree, "");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("protected by a password")), qPrintable(r.err));

        // Opening trims what is typed, so a new password with blanks at either end is refused.
        r = cli(home, cab, passwd, "口令 one\n second\n");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("cannot begin or end with a blank")), qPrintable(r.err));
        QCOMPARE(cli(home, cab, tree, "口令 one\n").status, 0);

        // A wrong old password changes nothing.
        r = cli(home, cab, passwd, "口令 One\nx\n");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(lang("Str_50")), qPrintable(r.err));
        r = cli(home, cab, passwd, "口令 one\nsecond\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(cli(home, cab, tree, "口令 one\n").status, 1);

        // Compaction keeps the password.
        r = cli(home, cab, {QStringLiteral("compact")}, "second\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(classifyCabinetFile(cab), CabinetFileKind::Protected);
        QCOMPARE(cli(home, cab, tree, "second\n").status, 0);

        // An empty new password removes it; the cabinet then opens with no input at all.
        r = cli(home, cab, passwd, "second\n\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(classifyCabinetFile(cab), CabinetFileKind::Plain);
        QCOMPARE(cli(home, cab, tree, "").status, 0);
        QCOMPARE(cli(home, cab, {QStringLiteral("compact")}, "").status, 0);
        QCOMPARE(cli(home, cab, passwd, "only one line\n").status, 1);
    }

    // A cabinet reached through a symbolic link is rewritten where the link points, and keeps
    // its mode: the link stays a link.
    void linkedCabinetIsRewrittenInPlace()
    {
        test::TestHome home;
        const QString real = home.file(QStringLiteral("real/c.cbt"));
        QDir().mkpath(home.file(QStringLiteral("real")));
        test::CabinetFixture::copyTemplate(real);
        const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(real, shared));
        const QString link = home.file(QStringLiteral("link.cbt"));
        QVERIFY(QFile::link(real, link));

        const QStringList passwd{QStringLiteral("passwd"), QStringLiteral("--key-cost"), QStringLiteral("interactive")};
        Run r = cli(home, link, passwd, "\nsecret\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = cli(home, link, {QStringLiteral("compact")}, "secret\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(classifyCabinetFile(real), CabinetFileKind::Protected);
        QCOMPARE(QFile::permissions(real) & 0xf0ff, shared);
        QCOMPARE(cli(home, link, {QStringLiteral("tree")}, "secret\n").status, 0);
    }
};

QTEST_GUILESS_MAIN(TestCliPasswords)
#include "tst_cli_passwords.moc"
