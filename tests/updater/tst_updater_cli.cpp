// "mendle OLD NEW [--yes]" as a user runs it: exit 0 only when the migration ran.
#include "OldCabinetFixture.h"
#include "TestHome.h"
#include "core/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace kestrum;

namespace {

struct Result
{
    int code = -1;
    QString out, err;
};

Result mendle(const test::TestHome &home, const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRUM_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(test::binary(QStringLiteral("mendle")), args);
    p.write(input);
    p.closeWriteChannel();
    Result r;
    if (!p.waitForFinished(30000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestUpdaterCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void migratesAndAsksBeforeReplacing()
    {
        test::TestHome home;
        // The template is found through "App Path", as the collector publishes it.
        QVERIFY(QDir().mkpath(home.file(QStringLiteral("install"))));
        QVERIFY(QFile::copy(test::programDir() + QStringLiteral("template.tcb"), home.file(QStringLiteral("install/template.tcb"))));
        RegistryKey(RegistryKey::LocalMachine).setText(QStringLiteral("App Path"), home.file(QStringLiteral("install")));

        const QString oldPath = home.file(QStringLiteral("old.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.0")));
        {
            test::SqlFile db(oldPath);
            db.exec(QStringLiteral("insert into TDirectory (FDirID, FPDirID, FDirName) values (11, 0, 'x');"
                                   "insert into TDoc (FDocID, FDirID, FDocName) values (1, 11, 'd');"));
        }
        const QString newPath = home.file(QStringLiteral("new.cbt"));
        Result r = mendle(home, {oldPath, newPath});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("2/2 100%")), qPrintable(r.out));
        QCOMPARE(test::SqlFile(newPath).value(QStringLiteral("select FDocName from TDoc where FDocID=1")).toString(), QStringLiteral("d"));

        const QByteArray migrated = test::fileDigest(newPath);
        r = mendle(home, {oldPath, newPath});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("This file already exists, replace existing file?")));
        QCOMPARE(test::fileDigest(newPath), migrated);
        QCOMPARE(mendle(home, {oldPath, newPath, QStringLiteral("--yes")}).code, 0);
    }

    void reportsRefusalsAndBadUsage()
    {
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("old.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("0.9.0")));
        // No "App Path": the template beside the program is used.
        Result r = mendle(home, {oldPath, home.file(QStringLiteral("OLD.cbt"))});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), QStringLiteral("Please save the old version cabinet as a new cabinet!"));

        RegistryKey(RegistryKey::LocalMachine).setText(QStringLiteral("App Path"), home.file(QStringLiteral("nowhere")));
        r = mendle(home, {oldPath, home.file(QStringLiteral("n.cbt"))});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), QStringLiteral("missing file：%1\nplease reinstall.").arg(home.file(QStringLiteral("nowhere/template.tcb"))));

        QCOMPARE(mendle(home, {oldPath}).code, 2);
        QCOMPARE(mendle(home, {oldPath, home.file(QStringLiteral("n.cbt")), QStringLiteral("--force")}).code, 2);
        QVERIFY(!QFile::exists(home.file(QStringLiteral("n.cbt"))));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterCli)
#include "tst_updater_cli.moc"
