// Cabinet passwords in the store: opening a protected cabinet through the data module's prompt,
// changing and removing the password, compaction and the Save As copy.
#include "../CabinetFixture.h"
#include "core/Error.h"
#include "core/Language.h"
#include "store/CabinetFile.h"
#include "store/CabinetMaintenance.h"
#include "store/PasswordPrompt.h"

#include <QFileInfo>
#include <QtTest>

using namespace kestrum;

namespace {

const cabvfs::KdfParams kCheap = cabvfs::KdfParams::minimal();

// Answers the prompt from a script and remembers what it was asked.
class ScriptedPrompt : public IPasswordPrompt
{
public:
    explicit ScriptedPrompt(std::optional<QString> answer) : m_answer(std::move(answer)) {}
    bool ask(const QString &message, QString &password) override
    {
        messages << message;
        if (!m_answer)
            return false;
        password = m_answer->trimmed();
        return true;
    }
    QStringList messages;

private:
    std::optional<QString> m_answer;
};

// Whether a second connection opens the cabinet with PASSWORD: no password is kept in memory to
// compare with.
bool opensWith(const QString &path, const QString &password)
{
    Connection other;
    try {
        other.open(path, password);
    } catch (const Error &) {
        return false;
    }
    return other.isProtected() == !password.isEmpty();
}

QString openError(TdmData &dm, const QString &path)
{
    try {
        dm.openCabinet(path, false);
    } catch (const Error &e) {
        return e.message();
    }
    return QString();
}

// Folder, document and resource identifiers with their names: what must survive every rewrite.
QStringList contents(Connection &db)
{
    QStringList rows;
    for (const char *sql : {"SELECT FDirID, FDirName FROM TDirectory ORDER BY FDirID",
                            "SELECT FDocID, FDocName FROM TDoc ORDER BY FDocID",
                            "SELECT FResID, FFrom FROM TRes ORDER BY FResID"}) {
        Statement st(db, QString::fromLatin1(sql));
        while (st.step())
            rows << QStringLiteral("%1 %2").arg(st.intValue(0)).arg(st.textValue(1));
    }
    return rows;
}

} // namespace

class TestCabinetPasswords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void protectedCabinetOpensThroughThePrompt()
    {
        test::CabinetFixture cab;
        cab.addFolder(1, QStringLiteral("secret folder"), 57);
        cab.addDoc(57, QStringLiteral("doc"), 1200);
        changeCabinetPassword(cab.db(), QString(), QStringLiteral("pw 1"), kCheap);
        QCOMPARE(classifyCabinetFile(cab.path()), CabinetFileKind::Protected);
        cab.dm().closeCabinet();

        ScriptedPrompt right(QStringLiteral("  pw 1 "));
        cab.dm().setPasswordPrompt(&right);
        QCOMPARE(openError(cab.dm(), cab.path()), QString());
        QCOMPARE(right.messages, QStringList{langArg("Str_26", {cab.path()})});
        QVERIFY(cab.db().isProtected());
        QCOMPARE(cab.dm().folderIds().next(), 58);
        QCOMPARE(cab.dm().docIds().next(), 1201);
        cab.dm().closeCabinet();

        // A wrong password gets ErrMsg_5 after the one prompt; giving up gets a text of its own.
        ScriptedPrompt wrong(QStringLiteral("pw 2"));
        cab.dm().setPasswordPrompt(&wrong);
        QCOMPARE(openError(cab.dm(), cab.path()), langArg("ErrMsg_5", {cab.path()}));
        QCOMPARE(wrong.messages.size(), 1);
        QVERIFY(!cab.dm().isOpen());
        ScriptedPrompt cancel(std::nullopt);
        cab.dm().setPasswordPrompt(&cancel);
        const QString cancelled = openError(cab.dm(), cab.path());
        QVERIFY(cancelled.contains(QLatin1String("protected by a password")));
        QVERIFY(!cancelled.contains(QLatin1String("pw 1")));
        cab.dm().setPasswordPrompt(nullptr);
        QCOMPARE(openError(cab.dm(), cab.path()), cancelled);

        // A damaged protected cabinet says so, after the password, instead of blaming it.
        QFile f(cab.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(4096 + 700);
        const char flipped = char(f.peek(1).at(0) ^ 0x20);
        f.write(&flipped, 1);
        f.close();
        ScriptedPrompt again(QStringLiteral("pw 1"));
        cab.dm().setPasswordPrompt(&again);
        const QString damaged = openError(cab.dm(), cab.path());
        QVERIFY2(damaged.contains(QLatin1String("damaged")), qPrintable(damaged));
    }

    void passwordChangesFollowTheDialogRules()
    {
        test::CabinetFixture cab;
        cab.addFolder(1, QStringLiteral("标题"), 40);
        cab.addDoc(40, QStringLiteral("文档"), 7);
        cab.addRes(QStringLiteral("http://example.com/a.png"), QByteArrayLiteral("png"), 1, 3);
        const QStringList before = contents(cab.db());

        // The cabinet has no password: only an empty (or blank) old password matches.
        QVERIFY_THROWS_EXCEPTION(Error, changeCabinetPassword(cab.db(), QStringLiteral("x"), QStringLiteral("new"), kCheap));
        QCOMPARE(classifyCabinetFile(cab.path()), CabinetFileKind::Plain);
        changeCabinetPassword(cab.db(), QStringLiteral("  "), QStringLiteral("Abc 123"), kCheap);
        QVERIFY(opensWith(cab.path(), QStringLiteral("Abc 123")));
        QCOMPARE(contents(cab.db()), before);

        // The old password is compared exactly, case and all.
        try {
            changeCabinetPassword(cab.db(), QStringLiteral("abc 123"), QStringLiteral("other"), kCheap);
            QFAIL("a wrong old password changed the password");
        } catch (const Error &e) {
            QCOMPARE(e.message(), lang("Str_50"));
        }
        QVERIFY(opensWith(cab.path(), QStringLiteral("Abc 123")));
        // Opening trims what is typed: a new password with blanks at either end could never open
        // the cabinet again, so it is refused and the old one stays.
        for (const QString &blanks : {QStringLiteral(" lead"), QStringLiteral("trail "), QStringLiteral("tab\t")})
            QVERIFY_THROWS_EXCEPTION(Error, changeCabinetPassword(cab.db(), QStringLiteral("Abc 123"), blanks, kCheap));
        QVERIFY(opensWith(cab.path(), QStringLiteral("Abc 123")));
        // The engine takes longer passwords than the dialog lets anyone type.
        const QString longer = QStringLiteral("a much longer password than twelve");
        changeCabinetPassword(cab.db(), QStringLiteral(" Abc 123 "), longer, kCheap);
        QCOMPARE(contents(cab.db()), before);
        cab.dm().closeCabinet();
        ScriptedPrompt prompt(longer);
        cab.dm().setPasswordPrompt(&prompt);
        QCOMPARE(openError(cab.dm(), cab.path()), QString());

        // An empty new password removes the protection.
        changeCabinetPassword(cab.db(), longer, QString(), kCheap);
        QCOMPARE(classifyCabinetFile(cab.path()), CabinetFileKind::Plain);
        QVERIFY(!cab.db().isProtected());
        QCOMPARE(contents(cab.db()), before);
    }

    // A stop during the rewrite leaves the file as it was, open under the same password.
    void cancelledRewriteLeavesTheCabinetAsItWas()
    {
        test::CabinetFixture cab;
        // Enough rows for SQLite to ask between steps of the copy.
        for (int i = 0; i < 300; ++i)
            cab.addDoc(1, QStringLiteral("doc %1").arg(i));
        const QStringList before = contents(cab.db());
        std::atomic<bool> cancel{false};
        int reports = 0;
        TMaintenanceControl control;
        control.cancel = &cancel;
        control.progress = [&] {
            ++reports;
            cancel = true;
        };
        QVERIFY(!changeCabinetPassword(cab.db(), QString(), QStringLiteral("pw"), kCheap, control));
        QVERIFY(reports > 0);
        QVERIFY(cab.db().isOpen());
        QVERIFY(!cab.db().isProtected());
        QCOMPARE(classifyCabinetFile(cab.path()), CabinetFileKind::Plain);
        QCOMPARE(contents(cab.db()), before);
        cancel = false;
        reports = 0;
        control.progress = [&] { ++reports; };
        QVERIFY(compactCabinet(cab.db(), control));
        QVERIFY(reports > 0);
        QCOMPARE(contents(cab.db()), before);
    }

    void compactionAndSaveAsKeepThePassword()
    {
        test::CabinetFixture cab;
        const QByteArray bulk(200000, 'z');
        for (int i = 0; i < 30; ++i)
            cab.addDoc(1, QStringLiteral("doc %1").arg(i), 0, bulk);
        cab.run(QStringLiteral("DELETE FROM TDoc WHERE FDocID > 3"));
        changeCabinetPassword(cab.db(), QString(), QStringLiteral("pw"), kCheap);
        const QStringList before = contents(cab.db());
        cab.db().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const qint64 size = QFileInfo(cab.path()).size();

        compactCabinet(cab.db());
        QVERIFY(cab.db().isOpen());
        QVERIFY(opensWith(cab.path(), QStringLiteral("pw")));
        QCOMPARE(contents(cab.db()), before);
        QCOMPARE(classifyCabinetFile(cab.path()), CabinetFileKind::Protected);
        QVERIFY(QFileInfo(cab.path()).size() <= size);
        // Identifiers handed out before compaction are not handed out again.
        const int nextDoc = cab.dm().docIds().next();
        QVERIFY(nextDoc > 30);

        // Save As: a byte copy of the closed cabinet, password included.
        cab.dm().closeCabinet();
        const QString copy = cab.home().file(QStringLiteral("copy.cbt"));
        QVERIFY(copyCabinetFile(cab.path(), copy));
        QVERIFY(!copyCabinetFile(cab.path(), cab.path()));
        QVERIFY(!copyCabinetFile(cab.home().file(QStringLiteral("missing.cbt")), copy));
        ScriptedPrompt prompt(QStringLiteral("pw"));
        cab.dm().setPasswordPrompt(&prompt);
        QCOMPARE(openError(cab.dm(), copy), QString());
        QCOMPARE(contents(cab.db()), before);
        cab.dm().closeCabinet();
        QCOMPARE(openError(cab.dm(), cab.path()), QString());
        QCOMPARE(contents(cab.db()), before);
    }
};

QTEST_GUILESS_MAIN(TestCabinetPasswords)
#include "tst_cabinet_passwords.moc"
