// "mendle OLD NEW [--yes]" as a user runs it: exit 0 only when the migration ran.
#include "OldCabinetFixture.h"
#include "TestHome.h"
#include "core/Registry.h"
#include "store/vfs/CabinetVfs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <sqlite3.h>

using namespace kestrum;

namespace {

struct Result
{
    // Stays -1 when the program times out or does not exit normally, so every exit-code comparison
    // then fails.
    int code = -1;
    QString out, err;
};

// Runs the built mendle with KESTRUM_HOME set to this test's home. The input is written and stdin
// closed before waiting, so a program reading stdin sees end of input instead of blocking until
// the 30-second limit.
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
            // The inner scope closes this connection before mendle opens the file. Both inserts go
            // in one exec without values, so both statements run.
            test::SqlFile db(oldPath);
            db.exec(QStringLiteral("insert into TDirectory (FDirID, FPDirID, FDirName) values (11, 0, 'x');"
                                   "insert into TDoc (FDocID, FDirID, FDocName) values (1, 11, 'd');"));
        }
        const QString newPath = home.file(QStringLiteral("new.cbt"));
        Result r = mendle(home, {oldPath, newPath});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("2/2 100%")), qPrintable(r.out));
        QCOMPARE(test::SqlFile(newPath).value(QStringLiteral("select FDocName from TDoc where FDocID=1")).toString(), QStringLiteral("d"));

        // Digest of the first result, used to prove that the refused second run leaves the file
        // byte for byte unchanged.
        const QByteArray migrated = test::fileDigest(newPath);
        // Without --yes and with nothing on stdin, the run must print the replace question and
        // exit 1.
        r = mendle(home, {oldPath, newPath});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("This file already exists, replace existing file?")));
        QCOMPARE(test::fileDigest(newPath), migrated);
        // --yes lets the run replace the existing file.
        QCOMPARE(mendle(home, {oldPath, newPath, QStringLiteral("--yes")}).code, 0);
    }

    void protectedCabinetsTakeThePasswordFromStandardInput()
    {
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("locked.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.8")));
        // The row is added before protection so that it can later be read back through the
        // password.
        test::SqlFile(oldPath).exec(QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName, FContent) values (3, 1, 'secret page', x'414243')"));
        cabvfs::RewriteTarget protect;
        protect.protection = cabvfs::RewriteTarget::Protection::Set;
        protect.newPassword = "口令 word";
        protect.kdf = cabvfs::KdfParams::minimal();
        // Protects the old cabinet in place with the chosen password and minimal KDF parameters.
        cabvfs::rewriteCabinet(QFile::encodeName(oldPath).toStdString(), std::nullopt, protect);
        // Taken after protection, so the later comparison shows that migration never rewrites the
        // protected source.
        const QByteArray oldDigest = test::fileDigest(oldPath);

        const QString newPath = home.file(QStringLiteral("new.cbt"));
        // Three runs follow: no stdin, a wrong password, then the right one. The first two must
        // fail without creating newPath.
        Result r = mendle(home, {oldPath, newPath});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("no password")), qPrintable(r.err));
        r = mendle(home, {oldPath, newPath}, QByteArrayLiteral("wrong\n"));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("password")), qPrintable(r.err));
        QVERIFY(!QFile::exists(newPath));

        // The password goes in as UTF-8 with a trailing newline, so its non-ASCII characters must
        // survive the read.
        r = mendle(home, {oldPath, newPath}, QStringLiteral("口令 word\n").toUtf8());
        QCOMPARE(r.code, 0);
        QCOMPARE(test::fileDigest(oldPath), oldDigest);
        // The rows do not come out in clear: the new cabinet keeps the old one's password.
        const std::string file = QFile::encodeName(newPath).toStdString();
        QCOMPARE(cabvfs::classify(file), cabvfs::FileKind::Protected);
        // Opening the new file with the same password and reading doc 3 shows the row was carried
        // across under protection.
        sqlite3 *db = cabvfs::openCabinet(file, std::string("口令 word"));
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "select FDocName from TDoc where FDocID=3", -1, &st, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))), QByteArray("secret page"));
        sqlite3_finalize(st);
        sqlite3_close(db);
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

        // Pointing App Path at a missing directory must make the tool name the template path it
        // expected there.
        RegistryKey(RegistryKey::LocalMachine).setText(QStringLiteral("App Path"), home.file(QStringLiteral("nowhere")));
        r = mendle(home, {oldPath, home.file(QStringLiteral("n.cbt"))});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), QStringLiteral("missing file：%1\nplease reinstall.").arg(home.file(QStringLiteral("nowhere/template.tcb"))));

        // Bad usage, either a lone argument or an unknown option, exits 2, and neither run may
        // create the target file.
        QCOMPARE(mendle(home, {oldPath}).code, 2);
        QCOMPARE(mendle(home, {oldPath, home.file(QStringLiteral("n.cbt")), QStringLiteral("--force")}).code, 2);
        QVERIFY(!QFile::exists(home.file(QStringLiteral("n.cbt"))));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterCli)
#include "tst_updater_cli.moc"
