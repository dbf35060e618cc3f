// kestrum-cli's cabinet and folder commands, run as a user runs them.
#include "TestHome.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextEntry.h"
#include "store/Statement.h"
#include "store/vfs/CabinetVfs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace kestrum;

namespace {

// status stays -1 when the process did not finish, so that case fails every status comparison.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Runs kestrum-cli against the test home with the given arguments. It writes input to standard
// input and then closes it, so a password prompt sees end of input instead of waiting. It allows
// 30 seconds, then returns an empty Run on timeout.
Run cli(const test::TestHome &home, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(test::binary(QStringLiteral("kestrum-cli")), QStringList{QStringLiteral("--home"), home.path()} + args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// "id:parent" of every folder, in tree order.
QString folders(const Run &r)
{
    // Each output line is tab-separated with the folder id first and its parent second; a line
    // "11\t2\t..." becomes "11:2".
    QStringList ids;
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        ids << f.value(0) + QLatin1Char(':') + f.value(1);
    }
    return ids.join(QLatin1Char(' '));
}

} // namespace

class TestStoreCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void foldersThroughTheRecycleBin()
    {
        test::TestHome home;
        // The first command on an empty home creates data/default.cbt holding the four system
        // folders, all with parent 0.
        Run r = cli(home, {QStringLiteral("tree")});
        QCOMPARE(r.status, 0);
        QCOMPARE(folders(r), QStringLiteral("1:0 2:0 3:0 4:0"));
        QVERIFY(QFile::exists(home.file(QStringLiteral("data/default.cbt"))));

        // New folders start at 11 in a new cabinet, and mkdir prints the new id.
        QCOMPARE(cli(home, {QStringLiteral("mkdir"), QStringLiteral("2"), QStringLiteral("资料\twith tab")}).out,
                 QStringLiteral("11\n"));
        QCOMPARE(cli(home, {QStringLiteral("mkdir"), QStringLiteral("11"), QStringLiteral("sub")}).out,
                 QStringLiteral("12\n"));
        r = cli(home, {QStringLiteral("tree")});
        // In tree order, a folder's children follow it before the next top-level folder.
        QCOMPARE(folders(r), QStringLiteral("1:0 2:0 11:2 12:11 3:0 4:0"));
        // The tab in the name is printed as a space, so the columns stay intact.
        QVERIFY(r.out.contains(QStringLiteral("11\t2\t1\t0\t资料 with tab\n")));

        QCOMPARE(cli(home, {QStringLiteral("mvdir"), QStringLiteral("11"), QStringLiteral("1")}).status, 0);
        // The first rmdir moves 11 and its child 12 under folder 3; the second rmdir of the same
        // folder deletes it.
        QCOMPARE(cli(home, {QStringLiteral("rmdir"), QStringLiteral("11")}).out, QStringLiteral("recycled\t11\n"));
        QCOMPARE(folders(cli(home, {QStringLiteral("tree")})), QStringLiteral("1:0 2:0 3:0 11:3 12:11 4:0"));
        QCOMPARE(cli(home, {QStringLiteral("rmdir"), QStringLiteral("11")}).out, QStringLiteral("deleted\t11\n"));

        r = cli(home, {QStringLiteral("--json"), QStringLiteral("tree")});
        QCOMPARE(r.status, 0);
        // --json gives the four top-level folders as an array; folder 2 is marked expanded, and
        // folder 3 has no children after the deletion.
        const QJsonArray top = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(top.size(), 4);
        QCOMPARE(top.at(1).toObject().value(QStringLiteral("id")).toInt(), 2);
        QVERIFY(top.at(1).toObject().value(QStringLiteral("expanded")).toBool());
        QVERIFY(top.at(2).toObject().value(QStringLiteral("children")).toArray().isEmpty());

        // Closed in order: the desktop program will trust the tree cache.
        Connection c;
        c.open(home.file(QStringLiteral("data/default.cbt")));
        // A CloseOK value of "true" is left in TSysParam.
        Statement marker(c, QStringLiteral("SELECT FValue FROM TSysParam WHERE FName = 'CloseOK'"));
        QVERIFY(marker.step());
        QCOMPARE(marker.textValue(0), QStringLiteral("true"));
    }

    void refusalsExitWithOne_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Builds an argument list from one to three C strings, skipping the null ones.
        auto l = [](const char *a, const char *b = nullptr, const char *c = nullptr) {
            QStringList s{QLatin1String(a)};
            if (b)
                s << QLatin1String(b);
            if (c)
                s << QLatin1String(c);
            return s;
        };
        QTest::newRow("system folder moved") << l("mvdir", "2", "1") << 1 << "system folder";
        QTest::newRow("recycle bin deleted") << l("rmdir", "3") << 1 << "system folder";
        QTest::newRow("no such parent") << l("mkdir", "99", "x") << 1 << "No folder 99";
        QTest::newRow("blank name") << l("mkdir", "2", "  ") << 1 << "needs a name";
        QTest::newRow("not a number") << l("rmdir", "abc") << 1 << "Not a folder number";
        QTest::newRow("into itself") << l("mvdir", "11", "12") << 1 << "into itself";
        // A missing argument exits with 2 and prints usage, unlike the refusals, which exit with
        // 1.
        QTest::newRow("missing argument") << l("mkdir", "2") << 2 << "usage";
    }
    void refusalsExitWithOne()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        test::TestHome home;
        // Folder 11 under 2 and 12 under 11 are created first, so "into itself" can move 11 into
        // its own child 12.
        QCOMPARE(cli(home, {QStringLiteral("mkdir"), QStringLiteral("2"), QStringLiteral("a")}).status, 0);
        QCOMPARE(cli(home, {QStringLiteral("mkdir"), QStringLiteral("11"), QStringLiteral("b")}).status, 0);
        const Run r = cli(home, args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // After every refusal the tree is still exactly as it was set up.
        QCOMPARE(folders(cli(home, {QStringLiteral("tree")})), QStringLiteral("1:0 2:0 11:2 12:11 3:0 4:0"));
    }

    void indexCommandBuildsChecksAndRebuilds()
    {
        test::TestHome home;
        QCOMPARE(cli(home, {QStringLiteral("tree")}).status, 0);
        const QString path = home.file(QStringLiteral("data/default.cbt"));
        {
            Connection c;   // a write the index has not seen yet
            c.open(path);
            Statement(c, QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FDocName, FFormat, FContent) "
                                        "VALUES (1, 1, 'd', 1, '<p>indexed words</p>')")).exec();
        }
        const QString index = QStringLiteral("index");
        // The index command brings the index up to the document written directly, so the check
        // reports no rows waiting.
        QCOMPARE(cli(home, {index}).status, 0);
        Run r = cli(home, {index, QStringLiteral("--check")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QLatin1String("0 rows wait")), qPrintable(r.out));
        {
            Connection c;
            c.open(path);
            // An entry packed with other text replaces the stored copy for key 1. The check must
            // then report the old text of document 1 and exit 1, and so must the general check.
            FullTextIndex::Entry stale;
            stale.present = true;
            stale.content = QStringLiteral("other words");
            Statement(c, QStringLiteral("UPDATE TFtsCopy SET FText=?1 WHERE FKey=1")).bind(1, stale.pack()).exec();
        }
        r = cli(home, {index, QStringLiteral("--check")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains(QLatin1String("old text of document 1")), qPrintable(r.out));
        QCOMPARE(cli(home, {QStringLiteral("check")}).status, 1);
        QCOMPARE(cli(home, {index, QStringLiteral("--rebuild")}).status, 0);
        QCOMPARE(cli(home, {index, QStringLiteral("--check")}).status, 0);
        // An unknown option exits with 2, the same status the usage error above gets.
        QCOMPARE(cli(home, {index, QStringLiteral("--fast")}).status, 2);
    }

    void damagedIndexIsScannedReportedAndRebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        // Each row removes or corrupts one of the FTS5 tables behind TFtsText.
        QTest::newRow("a table of the index gone") << QStringLiteral("DROP TABLE TFtsText_idx");
        QTest::newRow("a format FTS5 does not know") << QStringLiteral("UPDATE TFtsText_config SET v=99 WHERE k='version'");
        QTest::newRow("its settings gone") << QStringLiteral("DROP TABLE TFtsText_config");
    }
    void damagedIndexIsScannedReportedAndRebuilt()
    {
        QFETCH(QString, damage);
        test::TestHome home;
        QCOMPARE(cli(home, {QStringLiteral("tree")}).status, 0);
        const QString path = home.file(QStringLiteral("data/default.cbt"));
        {
            Connection c;
            c.open(path);
            Statement(c, QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FDocName, FFormat, FContent) "
                                        "VALUES (1, 1, 'Pagetitle', 1, '<p>indexed words</p>')")).exec();
        }
        const QString index = QStringLiteral("index");
        QCOMPARE(cli(home, {index}).status, 0);
        {
            Connection c;
            c.open(path);
            c.exec(damage);
        }
        // Returns the first column of find's output (the document id), or "failed: " plus standard
        // error, so a mismatch shows why.
        auto found = [&](const QString &word) {
            const Run r = cli(home, {QStringLiteral("find"), QStringLiteral("--content"), word});
            return r.status == 0 ? r.out.section(QLatin1Char('\t'), 0, 0) : QStringLiteral("failed: ") + r.err;
        };
        // Until it is built again the scan answers.
        QCOMPARE(found(QStringLiteral("indexed")), QStringLiteral("1"));
        // A lower-case word from the document's title "Pagetitle" is found too.
        QCOMPARE(found(QStringLiteral("pagetitle")), QStringLiteral("1"));
        // The plain index command refuses the damaged index with exit 1 and points to index
        // --rebuild. It does not claim the index is up to date.
        Run r = cli(home, {index});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("damaged")) && r.err.contains(QLatin1String("index --rebuild")), qPrintable(r.err));
        QVERIFY(!r.out.contains(QLatin1String("up to date")));
        r = cli(home, {QStringLiteral("check")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains(QLatin1String("full-text index is damaged")), qPrintable(r.out));
        r = cli(home, {index, QStringLiteral("--rebuild")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = cli(home, {QStringLiteral("check")});
        QVERIFY2(r.status == 0, qPrintable(r.out));
        QCOMPARE(found(QStringLiteral("indexed")), QStringLiteral("1"));
        Connection c;
        c.open(path);
        // "dex", three letters from inside "indexed", matches one row of the rebuilt index.
        Statement indexed(c, QStringLiteral("SELECT count(*) FROM TFtsText WHERE TFtsText MATCH 'dex'"));
        QVERIFY(indexed.step());
        QCOMPARE(indexed.intValue(0), 1);
    }

    void foreignTriggerIsListedAndDroppedOnlyOnRequest()
    {
        test::TestHome home;
        QCOMPARE(cli(home, {QStringLiteral("tree")}).status, 0);
        {
            Connection c;
            c.open(home.file(QStringLiteral("data/default.cbt")));
            // The trigger deletes every document whenever a folder is added.
            c.exec(QStringLiteral("CREATE TRIGGER sneaky AFTER INSERT ON TDirectory BEGIN DELETE FROM TDoc; END"));
        }
        Run r = cli(home, {QStringLiteral("check")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains(QLatin1String("Trigger sneaky was not made by Kestrum")), qPrintable(r.out));
        // While the foreign trigger exists, mkdir refuses with exit 1 and names the trigger.
        r = cli(home, {QStringLiteral("mkdir"), QStringLiteral("2"), QStringLiteral("x")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("sneaky")), qPrintable(r.err));
        r = cli(home, {QStringLiteral("triggers")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith(QLatin1String("sneaky\tCREATE TRIGGER sneaky")), qPrintable(r.out));
        QCOMPARE(cli(home, {QStringLiteral("check")}).status, 1);   // listing removes nothing
        // --drop is not an accepted option and exits with usage status 2. Only --drop-foreign
        // removes the trigger.
        QCOMPARE(cli(home, {QStringLiteral("triggers"), QStringLiteral("--drop")}).status, 2);
        r = cli(home, {QStringLiteral("triggers"), QStringLiteral("--drop-foreign")});
        QVERIFY2(r.status == 0 && r.out.contains(QLatin1String("Dropped 1")), qPrintable(r.out + r.err));
        r = cli(home, {QStringLiteral("check")});
        QVERIFY2(r.status == 0, qPrintable(r.out));
        // With the trigger gone, the same mkdir that was refused before succeeds.
        QCOMPARE(cli(home, {QStringLiteral("mkdir"), QStringLiteral("2"), QStringLiteral("x")}).status, 0);
    }

    void newAndExplicitCabinets()
    {
        test::TestHome home;
        const QString file = home.file(QStringLiteral("sub/mine.cbt"));
        // new prints the path of the cabinet it created; here the file is under a sub folder.
        Run r = cli(home, {QStringLiteral("new"), file});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, file + QLatin1Char('\n'));
        QCOMPARE(cli(home, {QStringLiteral("new"), file}).status, 1);   // never overwrites
        // A new cabinet's first folder is 11, here created under system folder 4.
        QCOMPARE(cli(home, {QStringLiteral("--cabinet"), file, QStringLiteral("mkdir"), QStringLiteral("4"),
                            QStringLiteral("x")}).out,
                 QStringLiteral("11\n"));
        QCOMPARE(folders(cli(home, {QStringLiteral("--cabinet"), file, QStringLiteral("tree")})),
                 QStringLiteral("1:0 2:0 3:0 4:0 11:4"));
        // --cabinet leaves the current cabinet alone: none was created or chosen.
        QVERIFY(!QFile::exists(home.file(QStringLiteral("data/default.cbt"))));

        const QString text = home.file(QStringLiteral("notes.cbt"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200, 'n'));
        f.close();
        // A 200-byte text file is refused with exit 1, and the message names the path; so is a
        // file that does not exist.
        r = cli(home, {QStringLiteral("--cabinet"), text, QStringLiteral("tree")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(text), qPrintable(r.err));
        r = cli(home, {QStringLiteral("--cabinet"), home.file(QStringLiteral("none.cbt")), QStringLiteral("tree")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(home.file(QStringLiteral("none.cbt"))), qPrintable(r.err));
    }

    void protectedCabinetTakesItsPasswordFromStandardInput()
    {
        test::TestHome home;
        const QString file = home.file(QStringLiteral("locked.cbt"));
        QCOMPARE(cli(home, {QStringLiteral("new"), file}).status, 0);
        cabvfs::RewriteTarget target;
        // The cabinet is rewritten with a password and the minimal KDF parameters.
        target.protection = cabvfs::RewriteTarget::Protection::Set;
        target.newPassword = "s3cret";
        target.kdf = cabvfs::KdfParams::minimal();
        cabvfs::rewriteCabinet(QFile::encodeName(file).toStdString(), std::nullopt, target);

        const QStringList tree{QStringLiteral("--cabinet"), file, QStringLiteral("tree")};
        // The spaces and newline around the password are not part of it, so it is accepted.
        Run r = cli(home, tree, "  s3cret \n");
        QCOMPARE(r.status, 0);
        QCOMPARE(folders(r), QStringLiteral("1:0 2:0 3:0 4:0"));
        QVERIFY(r.err.contains(file));   // the prompt names the cabinet
        // The prompt on standard error names the cabinet but never shows the password typed.
        QVERIFY(!r.err.contains(QStringLiteral("s3cret")));

        r = cli(home, tree, "wrong\n");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(file), qPrintable(r.err));
        // A wrong password exits 1 and prints no tree rows.
        QVERIFY(!r.out.contains(QLatin1Char('\t')));

        // Closed standard input with nothing written ends the prompt, and the command exits 1.
        r = cli(home, tree);   // no input: the prompt is given up
        QCOMPARE(r.status, 1);
    }
};

QTEST_GUILESS_MAIN(TestStoreCli)
#include "tst_store_cli.moc"
