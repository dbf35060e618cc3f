// kestrum-cli's exchange and automatic-download choice commands, run as a user runs them.
#include "ExchangeFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace kestrum;
using namespace kestrum::test;

// Each test runs the kestrum-cli binary as its own process against a fresh TestHome, then checks
// the exit code, the printed output and the cabinet rows left behind.
class TestExchangeCli : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Stays -1 when the process does not finish in time, which sets a hang apart from any real
        // exit code.
        int status = -1;
        QString out, err;
        // Output that is not a JSON object parses to an empty object, so a later
        // value(...).toInt() gives 0.
        QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    };

    // Every command gets --home with the test's home, so all commands share the cabinet at
    // data/default.cbt inside it.
    static Run cli(const TestHome &home, const QStringList &args)
    {
        QProcess p;
        p.start(binary(QStringLiteral("kestrum-cli")), QStringList{QStringLiteral("--home"), home.path()} + args);
        Run r;
        // After 60 seconds without an exit, the Run comes back with status -1 and no output.
        if (!p.waitForFinished(60000))
            return r;
        r.status = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    static QStringList contents(Connection &db, int folder)
    {
        // Yields one "name=content" string per document of the folder, sorted by name so that
        // comparisons do not depend on insertion order.
        Statement st(db, QStringLiteral("SELECT FDocName || '=' || CAST(FContent AS TEXT) FROM TDoc WHERE FDirID=?1 ORDER BY FDocName"));
        st.bind(1, folder);
        QStringList out;
        while (st.step())
            out << st.textValue(0);
        return out;
    }

private Q_SLOTS:
    void mhtArchiveConvertsIntoWebPage()
    {
        TestHome home;
        const QString file = home.file(QStringLiteral("in/saved.mht"));
        writeFile(file, "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n"
                        "Content-Location: http://x.test/p.html\r\n\r\n<img src=\"i.gif\">\r\n--b\r\nContent-Type: image/gif\r\n"
                        "Content-Location: http://x.test/i.gif\r\n\r\nGIF\r\n--b--\r\n");
        // The archive is stored as it is; the query below finds it as the document with FFormat 2.
        QCOMPARE(cli(home, {QStringLiteral("import"), QStringLiteral("--folder"), QStringLiteral("2"), file}).status, 0);
        int archive = 0;
        {
            Connection db;
            db.open(home.file(QStringLiteral("data/default.cbt")));
            Statement st(db, QStringLiteral("SELECT FDocID FROM TDoc WHERE FFormat=2"));
            QVERIFY(st.step());
            archive = st.intValue(0);
        }
        // With --json, convert-mht prints the new document's identifier under "id".
        Run r = cli(home, {QStringLiteral("--json"), QStringLiteral("convert-mht"), QString::number(archive)});
        QCOMPARE(r.status, 0);
        const int page = r.json().value(QStringLiteral("id")).toInt();
        // The conversion adds a new document rather than changing the archive.
        QVERIFY(page > archive);
        r = cli(home, {QStringLiteral("cat"), QString::number(page)});
        // The picture reference now points into temp.files beside the page.
        QCOMPARE(r.out, QStringLiteral("<img src=\"temp.files/i.gif\">"));
        // Only an archive converts; the message says why.
        r = cli(home, {QStringLiteral("convert-mht"), QString::number(page)});
        QVERIFY(r.status != 0);
        QVERIFY2(r.err.contains(QStringLiteral("not an MHT archive")), qPrintable(r.err));
    }

    void folderRoundTripsThroughExportImportAndCopy()
    {
        TestHome home;
        writeFile(home.file(QStringLiteral("in/Tree/a.txt")), "alpha");
        writeFile(home.file(QStringLiteral("in/Tree/page.htm")), "<img src=\"pic.gif\">");
        writeFile(home.file(QStringLiteral("in/Tree/pic.gif")), "GIF");
        writeFile(home.file(QStringLiteral("in/Tree/sub/b.txt")), "beta");

        // a.txt, page.htm, pic.gif and sub/b.txt make 4 documents; the picture is counted as a
        // document of its own.
        Run r = cli(home, {QStringLiteral("--json"), QStringLiteral("import-dir"), QStringLiteral("--folder"), QStringLiteral("2"),
                           home.file(QStringLiteral("in/Tree"))});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(QStringLiteral("documents")).toInt(), 4);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));   // no progress bar without a terminal

        // Folder 11 is the Tree folder this import created. Exported file names carry the document
        // identifier, so b(4).txt is document 4.
        r = cli(home, {QStringLiteral("export"), QStringLiteral("11"), home.file(QStringLiteral("out"))});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("4 documents")), qPrintable(r.out));
        QCOMPARE(readAll(home.file(QStringLiteral("out/Tree/sub/b(4).txt"))), QByteArray("beta"));
        // The page's picture is also written as a resource under temp.files.
        QCOMPARE(readAll(home.file(QStringLiteral("out/Tree/temp.files/pic.gif"))), QByteArray("GIF"));

        // --no-subdirs takes only the top level of the exported Tree, so sub/ stays out.
        r = cli(home, {QStringLiteral("import-dir"), QStringLiteral("--folder"), QStringLiteral("1"), QStringLiteral("--no-subdirs"),
                       home.file(QStringLiteral("out/Tree"))});
        QCOMPARE(r.status, 0);
        // skip.doc neither exists nor has an importable extension, so the command reports 1 of the
        // 2 files.
        r = cli(home, {QStringLiteral("import"), QStringLiteral("--folder"), QStringLiteral("1"),
                       home.file(QStringLiteral("out/Tree/sub/b(4).txt")), home.file(QStringLiteral("in/Tree/skip.doc"))});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("1 documents of 2")), qPrintable(r.out));

        r = cli(home, {QStringLiteral("new"), home.file(QStringLiteral("other.cbt"))});
        QCOMPARE(r.status, 0);
        // Copies folder 11 into folder 2 of the new cabinet.
        r = cli(home, {QStringLiteral("--json"), QStringLiteral("copy"), QStringLiteral("11"), home.file(QStringLiteral("other.cbt")),
                       QStringLiteral("2")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(QStringLiteral("documents")).toInt(), 4);
        // Folder 12 of other.cbt is the Tree just copied there; it comes back below folder 4.
        r = cli(home, {QStringLiteral("import-cabinet"), QStringLiteral("--folder"), QStringLiteral("4"),
                       home.file(QStringLiteral("other.cbt")), QStringLiteral("12")});
        QCOMPARE(r.status, 0);
        // A target folder that does not exist ends with status 1 and names the folder.
        r = cli(home, {QStringLiteral("copy"), QStringLiteral("11"), home.file(QStringLiteral("other.cbt")), QStringLiteral("99")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("No folder 99")), qPrintable(r.err));
        // This call gives no --folder and a relative path, and ends with status 2 rather than 1.
        r = cli(home, {QStringLiteral("import"), QStringLiteral("a.txt")});
        QCOMPARE(r.status, 2);
        // The open cabinet under another name is copied within, with its own identifiers.
        QVERIFY(QFile::link(home.file(QStringLiteral("data/default.cbt")), home.file(QStringLiteral("alias.cbt"))));
        r = cli(home, {QStringLiteral("--json"), QStringLiteral("copy"), QStringLiteral("11"), home.file(QStringLiteral("alias.cbt")),
                       QStringLiteral("3")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(QStringLiteral("documents")).toInt(), 4);

        Connection db;
        db.open(home.file(QStringLiteral("data/default.cbt")));
        // Stored page content keeps the backslash form of the resource path.
        const QStringList original = contents(db, 11);
        QCOMPARE(original, QStringList({QStringLiteral("a=alpha"), QStringLiteral("page=<img src=\"temp.files\\pic.gif\">"),
                                        QStringLiteral("pic=GIF")}));
        // Exported and imported again: the same documents under the names written to disk.
        QCOMPARE(contents(db, 1), QStringList({QStringLiteral("b(4)=beta")}));
        Statement again(db, QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID=1 AND FDirName='Tree'"));
        QVERIFY(again.step());
        const QStringList back = contents(db, again.intValue(0));
        // The flat import stored a(1), page(2) and pic(3) only.
        QCOMPARE(back.size(), 3);   // without sub-directories
        QVERIFY(back.contains(QStringLiteral("a(1)=alpha")));
        QVERIFY(back.contains(QStringLiteral("page(2)=<img src=\"temp.files\\pic.gif\">")));
        // Through the other cabinet and back: folder 12 "Tree" lands below folder 4, whole.
        Statement st(db, QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID=4 AND FDirName='Tree'"));
        QVERIFY(st.step());
        QCOMPARE(contents(db, st.intValue(0)), original);
        Statement within(db, QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID=3 AND FDirName='Tree'"));
        QVERIFY(within.step());
        QCOMPARE(contents(db, within.intValue(0)), original);
        Connection other;
        other.open(home.file(QStringLiteral("other.cbt")));
        // Only the page has a resource, so the copy in other.cbt holds a single TDep row.
        Statement links(other, QStringLiteral("SELECT count(*) FROM TDep"));
        QVERIFY(links.step());
        QCOMPARE(links.intValue(0), 1);
    }

    void classesAreChosenAndListed()
    {
        TestHome home;
        // A class can be named together with its parent path or by its name alone; each pair sets
        // that class's value.
        Run r = cli(home, {QStringLiteral("autodown-set"), QStringLiteral("Linux Weekly News/Kernel=2"),
                           QStringLiteral("国内要闻=4")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Saved 2")), qPrintable(r.out));
        r = cli(home, {QStringLiteral("autodown-catalog")});
        QCOMPARE(r.status, 0);
        // Each catalog line shows a check box, the name, a tab, the value, a tab and the parent
        // path; indentation follows depth.
        QVERIFY2(r.out.contains(QStringLiteral("[x] Kernel\t2\t/我的收藏/")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("    [x] 国内要闻\t4\t/每日必读/")), qPrintable(r.out));
        // Classes that were not chosen are listed unchecked with value 1.
        QVERIFY2(r.out.contains(QStringLiteral("[ ] Front page\t1\t")), qPrintable(r.out));

        // --only replaces the whole choice with the pairs given, so only one class stays saved.
        r = cli(home, {QStringLiteral("autodown-set"), QStringLiteral("--only"), QStringLiteral("Kernel=2")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Saved 1")), qPrintable(r.out));
        // Each of these is refused with status 1: an unknown name, 新闻中心, the value 77 and a value
        // that is not a number.
        for (const QString &bad : {QStringLiteral("Nope=2"), QStringLiteral("新闻中心=2"), QStringLiteral("Kernel=77"),
                                   QStringLiteral("Kernel=x")}) {
            r = cli(home, {QStringLiteral("autodown-set"), bad});
            QCOMPARE(r.status, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestExchangeCli)
#include "tst_exchange_cli.moc"
