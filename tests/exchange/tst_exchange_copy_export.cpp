// Folder trees copied into another cabinet and exported to disk.
#include "ExchangeFixture.h"
#include "exchange/CopyFolderTree.h"
#include "exchange/ExportNames.h"
#include "exchange/ExportToDisk.h"

using namespace kestrum;
using namespace kestrum::test;

// Drives CopyFolderTree and ExportFolderToDisk on TestCabinet files, and checks the ExportNames
// helpers directly on paths.
class TestExchangeCopyExport : public QObject
{
    Q_OBJECT

    // Folder 11 "News" with documents 12 and 13 (sharing one picture) and sub-folder 14 holding
    // document 15; a second top-level folder 20 that must not travel.
    static void fillSource(TestCabinet &src)
    {
        src.addFolder(11, 2, QStringLiteral("News"));
        src.addFolder(14, 11, QStringLiteral("Sub"));
        src.addFolder(20, 2, QStringLiteral("Other"));
        src.addDoc(12, 11, QStringLiteral("Twelve"));
        src.addDoc(13, 11, QStringLiteral("Thirteen"), 0, QStringLiteral(".txt"), QByteArrayLiteral("plain"));
        src.addDoc(15, 14, QStringLiteral("Fifteen"));
        src.addDoc(21, 20, QStringLiteral("Elsewhere"));
        src.addRes(1, QStringLiteral("http://h/logo.gif"), QByteArrayLiteral("GIF-logo"));
        src.addRes(2, QStringLiteral("http://h/a.css"), QByteArrayLiteral("css"));
        src.addRes(3, QStringLiteral("http://h/Frame.htm"), QByteArrayLiteral("<frame>"), 0);
        src.addDep(12, 1, QStringLiteral("temp.files\\logo.gif"));
        src.addDep(12, 2, QStringLiteral("temp.files\\a.css"));
        // Document 13 uses the same resource 1 as document 12, under a different local name.
        src.addDep(13, 1, QStringLiteral("temp.files\\logo(1).gif"));
        src.addDep(15, 3, QStringLiteral("temp.files\\frame.htm"));
    }

private Q_SLOTS:
    void copyGivesEachDocumentItsOwnLinks()
    {
        TestHome home;
        TestCabinet src(home.file(QStringLiteral("src.cbt")));
        TestCabinet dst(home.file(QStringLiteral("dst.cbt")));
        fillSource(src);
        dst.addFolder(30, 2, QStringLiteral("Target"));
        dst.addDoc(40, 30, QStringLiteral("Existing"));
        // The target already holds the picture's address: linked, its own bytes kept. An address
        // differing only in case is another resource.
        dst.addRes(7, QStringLiteral("http://h/logo.gif"), QByteArrayLiteral("target's logo"));
        dst.addRes(8, QStringLiteral("http://h/frame.htm"), QByteArrayLiteral("other case"));
        // New identifiers follow the largest ones already in the target: folder 30 gives 31 and
        // document 40 gives 41.
        SeededIds ids(dst.connection());

        QList<int> seen;
        TExchangeControl control;
        // Records docsDone on every progress call; the test expects both the starting count and a
        // later one among them.
        control.progress = [&](const TExchangeCounts &c, const QString &) { seen << c.docsDone; };
        // The true argument takes sub-folders along, which is why Sub and document 15 arrive.
        const TExchangeCounts counts = CopyFolderTree(11, 30, true, src.connection(), dst.connection(), ids, control);
        QCOMPARE(counts.docsDone, 3);
        QCOMPARE(counts.docsTotal, 3);
        QCOMPARE(counts.foldersTotal, 1);
        QCOMPARE(counts.foldersDone, 1);
        QVERIFY(!counts.cancelled);
        QVERIFY(seen.contains(0) && seen.contains(2));

        // New folders 31 (News, under 30) and 32 (Sub, under 31), with the copied columns.
        QCOMPARE(dst.text(QStringLiteral("SELECT FDirName FROM TDirectory WHERE FDirID=31 AND FPDirID=30 AND FProperty=7 AND FMemo='memo'")),
                 QStringLiteral("News"));
        QCOMPARE(dst.text(QStringLiteral("SELECT FDirName FROM TDirectory WHERE FDirID=32 AND FPDirID=31")), QStringLiteral("Sub"));
        QCOMPARE(dst.count(QStringLiteral("SELECT count(*) FROM TDirectory WHERE FDirName='Other'")), 0);

        // Documents 41..43 in source order, every column but the identifiers copied.
        QCOMPARE(dst.text(QStringLiteral("SELECT FDocName FROM TDoc WHERE FDocID=41 AND FDirID=31 AND FLabel=3 AND FPostil='note'")),
                 QStringLiteral("Twelve"));
        QCOMPARE(dst.text(QStringLiteral("SELECT CAST(FContent AS TEXT) FROM TDoc WHERE FDocID=42 AND FFormat=0")), QStringLiteral("plain"));
        QCOMPARE(dst.count(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=43")), 32);

        // Document 41's logo link points at the target's existing resource 7, matched by address.
        QCOMPARE(dst.links(41), QStringList({QStringLiteral("temp.files\\a.css=http://h/a.css"),
                                             QStringLiteral("temp.files\\logo.gif=http://h/logo.gif")}));
        QCOMPARE(dst.links(42), QStringList({QStringLiteral("temp.files\\logo(1).gif=http://h/logo.gif")}));
        QCOMPARE(dst.links(43), QStringList({QStringLiteral("temp.files\\frame.htm=http://h/Frame.htm")}));
        // The logo address is linked, not stored a second time.
        QCOMPARE(dst.count(QStringLiteral("SELECT count(*) FROM TRes WHERE FFrom='http://h/logo.gif' COLLATE BINARY")), 1);
        QCOMPARE(dst.text(QStringLiteral("SELECT CAST(FRes AS TEXT) FROM TRes WHERE FResID=7")), QStringLiteral("target's logo"));
        // The count helper returns the first column, so this checks that the copied Frame.htm
        // resource keeps type 0 from the source.
        QCOMPARE(dst.count(QStringLiteral("SELECT FResType FROM TRes WHERE FFrom='http://h/Frame.htm' COLLATE BINARY")), 0);
        // Resources 7 and 8, plus copies of a.css and Frame.htm, make four.
        QCOMPARE(dst.count(QStringLiteral("SELECT count(*) FROM TRes")), 4);
        // The source is untouched.
        QCOMPARE(src.count(QStringLiteral("SELECT count(*) FROM TDep")), 4);
    }

    void copyOfMissingFolderCopiesNothing_andCancelKeepsWholeDocuments()
    {
        TestHome home;
        TestCabinet src(home.file(QStringLiteral("src.cbt")));
        TestCabinet dst(home.file(QStringLiteral("dst.cbt")));
        fillSource(src);
        SeededIds ids(dst.connection());
        // A missing source folder adds nothing; the four folders are those a new TestCabinet
        // already holds.
        QCOMPARE(CopyFolderTree(99, 2, true, src.connection(), dst.connection(), ids).foldersDone, 0);
        QCOMPARE(dst.count(QStringLiteral("SELECT count(*) FROM TDirectory")), 4);

        std::atomic<bool> cancel{false};
        TExchangeControl control;
        control.cancel = &cancel;
        // Cancelling right after the first document shows that the copy stops between documents.
        control.progress = [&](const TExchangeCounts &c, const QString &) {
            if (c.docsDone == 1)
                cancel = true;
        };
        const TExchangeCounts counts = CopyFolderTree(11, 2, true, src.connection(), dst.connection(), ids, control);
        QVERIFY(counts.cancelled);
        QCOMPARE(counts.docsDone, 1);
        QCOMPARE(dst.count(QStringLiteral("SELECT count(*) FROM TDoc")), 1);
        // Document 12 arrives whole, together with both of its links.
        QCOMPARE(dst.count(QStringLiteral("SELECT count(*) FROM TDep")), 2);
    }

    // A value no row of this program could hold (a cabinet from elsewhere) ends the export
    // before its first file or folder.
    void exportRefusesAnIdentifierOutOfRangeBeforeWriting()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        fillSource(cab);
        // A document in sub-folder 14 whose identifier is beyond the allowed range.
        cab.connection().exec(QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FDocName, FFormat, FContent) "
                                             "VALUES (1099511627776, 14, 'far', 1, 'x')"));
        const QString out = home.file(QStringLiteral("out"));
        try {
            // The error names the identifier. It is raised before anything is written, so the
            // output directory is never created.
            ExportFolderToDisk(11, true, cab.connection(), out);
            QFAIL("the export went on");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(QLatin1String("1099511627776")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(out));
    }

    void exportWritesNamedFilesAndResourcesOnce()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        fillSource(cab);
        // Same name as document 12; the identifier suffix keeps the files apart, and format 6 uses
        // the stored .jpg extension.
        cab.addDoc(16, 11, QStringLiteral("Twelve"), 6, QStringLiteral(".jpg"), QByteArrayLiteral("JPEG"));
        // A leading dot and the slash are each replaced by '_'.
        cab.addDoc(17, 11, QStringLiteral(".hidden a/b"), 0, QStringLiteral(".txt"), QByteArrayLiteral("dot"));
        // Names from a cabinet cannot climb out of the export directory.
        cab.addDoc(18, 14, QStringLiteral("../../escape"), 2, QStringLiteral("/../../x.mht"), QByteArrayLiteral("mht"));
        cab.addRes(4, QStringLiteral("http://h/evil"), QByteArrayLiteral("evil"));
        // Resource names with parent steps or an absolute path must not produce files outside the
        // export.
        cab.addDep(18, 4, QStringLiteral("..\\..\\evil.txt"));
        cab.addDep(18, 4, QStringLiteral("/tmp/evil.txt"));
        // A name no file system takes costs that file only; the export goes on.
        cab.addDep(18, 4, QStringLiteral("temp.files\\") + QString(300, QLatin1Char('n')));

        const QString out = home.file(QStringLiteral("out/deep"));
        // Documents 12, 13, 15, 16, 17 and 18 make six; 21 in folder Other is not exported.
        const TExchangeCounts counts = ExportFolderToDisk(11, true, cab.connection(), out);
        QCOMPARE(counts.docsDone, 6);
        const QString news = out + QStringLiteral("/News/");
        // Format 1 is written as .htm with the default content that addDoc stores.
        QCOMPARE(readAll(news + QStringLiteral("Twelve(12).htm")), QByteArray("<html>x</html>"));
        QCOMPARE(readAll(news + QStringLiteral("Thirteen(13).txt")), QByteArray("plain"));
        QCOMPARE(readAll(news + QStringLiteral("Twelve(16).jpg")), QByteArray("JPEG"));
        QCOMPARE(readAll(news + QStringLiteral("_hidden a_b(17).txt")), QByteArray("dot"));
        QCOMPARE(readAll(news + QStringLiteral("temp.files/logo.gif")), QByteArray("GIF-logo"));
        // One resource is written once for each local name a document gives it.
        QCOMPARE(readAll(news + QStringLiteral("temp.files/logo(1).gif")), QByteArray("GIF-logo"));
        QCOMPARE(readAll(news + QStringLiteral("Sub/temp.files/frame.htm")), QByteArray("<frame>"));
        // Every '/' and a leading '.' become '_': "../../escape" gives "_._.._escape" and
        // "/../../x.mht" gives "_.._.._x.mht".
        QCOMPARE(readAll(news + QStringLiteral("Sub/_._.._escape(18)_.._.._x.mht")), QByteArray("mht"));
        QVERIFY(!QFile::exists(home.file(QStringLiteral("evil.txt"))));
        QVERIFY(!QFile::exists(home.file(QStringLiteral("out/evil.txt"))));
        // /tmp/evil.txt may exist for other reasons, so only its content is checked.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/evil.txt")) || readAll(QStringLiteral("/tmp/evil.txt")) != "evil");

        // A second export goes to "News(1)"; a resource file already there is kept, a document
        // file is replaced.
        writeFile(news + QStringLiteral("temp.files/a.css"), "mine");
        // Without sub-folders only 12, 13, 16 and 17 are written. The trailing '/' on the target
        // leads to the same directory.
        const TExchangeCounts again = ExportFolderToDisk(11, false, cab.connection(), out + QLatin1Char('/'));
        QCOMPARE(again.docsDone, 4);
        QVERIFY(QFile::exists(out + QStringLiteral("/News(1)/Twelve(12).htm")));
        QVERIFY(!QFile::exists(out + QStringLiteral("/News(1)/Sub")));
        QCOMPARE(readAll(news + QStringLiteral("temp.files/a.css")), QByteArray("mine"));
        // News and News(1) are taken, so the next free name is News(2).
        QCOMPARE(ExportNames::folderDir(out + QLatin1Char('/'), QStringLiteral("News")), out + QStringLiteral("/News(2)/"));
        // An empty folder name becomes "_".
        QCOMPARE(ExportNames::folderDir(out + QLatin1Char('/'), QString()), out + QStringLiteral("/_/"));
        // A dangling link counts as a taken name even though its target is missing.
        QVERIFY(QFile::link(home.file(QStringLiteral("nowhere")), out + QStringLiteral("/Dangling")));
        QCOMPARE(ExportNames::folderDir(out + QLatin1Char('/'), QStringLiteral("Dangling")), out + QStringLiteral("/Dangling(1)/"));
    }

    void pagesOfOneFolderKeepTheirOwnPictures()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        cab.addFolder(11, 2, QStringLiteral("News"));
        // The page refers to its resources with both backslash and forward slash.
        const QByteArray page = "<img src=\"temp.files\\a.gif\"><link href=\"temp.files/s.css\">";
        for (int doc : {21, 22, 23})
            cab.addDoc(doc, 11, QStringLiteral("P"), 1, QStringLiteral(".htm"), page);
        cab.addRes(1, QStringLiteral("http://h/one/a.gif"), QByteArrayLiteral("GIF-one"));
        cab.addRes(2, QStringLiteral("http://h/two/a.gif"), QByteArrayLiteral("GIF-two"));
        cab.addRes(3, QStringLiteral("http://h/s.css"), QByteArrayLiteral("sheet"));
        cab.addDep(21, 1, QStringLiteral("temp.files\\a.gif"));
        cab.addDep(22, 2, QStringLiteral("temp.files\\a.gif"));
        cab.addDep(23, 1, QStringLiteral("temp.files\\a.gif"));
        for (int doc : {21, 22, 23})
            cab.addDep(doc, 3, QStringLiteral("temp.files\\s.css"));

        const QString out = home.file(QStringLiteral("out"));
        // Here false leaves sub-folders out.
        QCOMPARE(ExportFolderToDisk(11, false, cab.connection(), out).docsDone, 3);
        const QString dir = out + QStringLiteral("/News/");
        // Shared pictures are written once; the page whose picture differs gets its own directory.
        QCOMPARE(readAll(dir + QStringLiteral("P(21).htm")), page);
        QCOMPARE(readAll(dir + QStringLiteral("P(23).htm")), page);
        QCOMPARE(readAll(dir + QStringLiteral("temp.files/a.gif")), QByteArray("GIF-one"));
        // Document 22 maps the same local name to another resource, so its links move to
        // temp_22.files, named after its identifier, and both spellings are rewritten.
        QCOMPARE(readAll(dir + QStringLiteral("P(22).htm")),
                 QByteArray("<img src=\"temp_22.files\\a.gif\"><link href=\"temp_22.files/s.css\">"));
        QCOMPARE(readAll(dir + QStringLiteral("temp_22.files/a.gif")), QByteArray("GIF-two"));
        QCOMPARE(readAll(dir + QStringLiteral("temp_22.files/s.css")), QByteArray("sheet"));
        // Three pages plus temp.files and temp_22.files make five entries.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 5);
    }

    void namesOnDisk_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("file");
        // An HTML document always gets .htm, whatever extension is stored.
        QTest::newRow("html ignores stored ext") << QStringLiteral("a") << 1 << QStringLiteral(".txt") << QStringLiteral("a(5).htm");
        QTest::newRow("picture") << QStringLiteral("p") << 6 << QStringLiteral(".png") << QStringLiteral("p(5).png");
        QTest::newRow("leading dot") << QStringLiteral(".x") << 0 << QStringLiteral(".txt") << QStringLiteral("_x(5).txt");
        QTest::newRow("unsafe") << QStringLiteral("a:b*c?\"<>|\\/") << 0 << QStringLiteral(".txt")
                                << QStringLiteral("a_b_c_______(5).txt");
        QTest::newRow("chinese") << QStringLiteral("新闻") << 2 << QStringLiteral(".mht") << QStringLiteral("新闻(5).mht");
    }
    void namesOnDisk()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(QString, ext);
        QFETCH(QString, file);
        QCOMPARE(ExportNames::documentFile(QStringLiteral("/d/"), name, 5, format, ext), QStringLiteral("/d/") + file);
        // 300 characters of three UTF-8 bytes each make 900 bytes. The name after "/d/" is cut to
        // at most 255 bytes while "(5)" and the extension are kept.
        const QString longName = ExportNames::documentFile(QStringLiteral("/d/"), QString(300, QChar(0x4e2d)), 5, 0, ext);
        QVERIFY(longName.mid(3).toUtf8().size() <= 255);
        QVERIFY(longName.endsWith(QStringLiteral("(5)") + ext));
        // A million characters are cut in one pass.
        const QString folder = ExportNames::folderDir(QStringLiteral("/nonexistent/"), QString(1000000, QChar(0x4e2d)));
        // Folder names are cut to 79 such characters, which is 237 bytes.
        QCOMPARE(folder, QStringLiteral("/nonexistent/") + QString(79, QChar(0x4e2d)) + QLatin1Char('/'));
    }

    void resourceNamesStayInside()
    {
        // Backslashes in a stored resource name become directory separators below the given
        // directory.
        QCOMPARE(ExportNames::resourceFile(QStringLiteral("/d/"), QStringLiteral("temp.files\\a\\b.gif")),
                 QStringLiteral("/d/temp.files/a/b.gif"));
        // A parent step, an absolute path, a drive letter, an empty name or a leading backslash
        // all give an empty path.
        for (const char *bad : {"..\\x", "a\\..\\..\\x", "/etc/x", "C:\\x", "", "\\x"})
            QVERIFY2(ExportNames::resourceFile(QStringLiteral("/d/"), QString::fromLatin1(bad)).isEmpty(), bad);
        // Each path part may have at most 255 bytes: 86 three-byte characters make 258 and are
        // refused, 85 make 255 and pass.
        QVERIFY(ExportNames::resourceFile(QStringLiteral("/d/"), QStringLiteral("a\\") + QString(86, QChar(0x4e2d))).isEmpty());
        QVERIFY(!ExportNames::resourceFile(QStringLiteral("/d/"), QStringLiteral("a\\") + QString(85, QChar(0x4e2d))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExchangeCopyExport)
#include "tst_exchange_copy_export.moc"
