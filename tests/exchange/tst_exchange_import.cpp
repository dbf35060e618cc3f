// Files and directory trees imported from disk.
#include "ExchangeFixture.h"
#include "../store/CabinetFixture.h"
#include "exchange/CopyFolderTree.h"
#include "store/Tallyx.h"
#include "core/Language.h"
#include "core/Notifier.h"
#include "exchange/ExportToDisk.h"
#include "exchange/ImportDirectory.h"
#include "exchange/ImportFiles.h"
#include "exchange/ImportFormats.h"

#include <QSignalSpy>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Fails when asked for a resource identifier, half way through a document.
class FailingResourceIds : public SeededIds
{
public:
    using SeededIds::SeededIds;
    // Throws at the first request, after the page's import has begun, to show that the partial
    // document is undone.
    int nextResourceId() override { throw Error(QStringLiteral("no more resources")); }
};

} // namespace

// Imports real files written under a TestHome into TestCabinet databases, and checks stored rows,
// links, identifiers and notifications.
class TestExchangeImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void htmlFileBringsItsLocalFiles()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        const QString dir = home.file(QStringLiteral("Saved/"));
        // Only Pics/Logo.gif and Frame.htm become links: missing.gif and x.htm have no file, and
        // ../Outside.gif is not taken.
        writeFile(dir + QStringLiteral("Page.HTM"),
                  "<html><img src=\"Pics/Logo.gif\"><img src=\"missing.gif\"><img src=\"../Outside.gif\">"
                  "<frame src=\"Frame.htm\"><a href=\"x.htm\">x</a></html>");
        writeFile(dir + QStringLiteral("Pics/Logo.gif"), "GIF89a-logo");
        // The frame names the page back: each is read once.
        writeFile(dir + QStringLiteral("Frame.htm"), "<img src=\"Pics/In%20Frame.gif\"><frame src=\"Page.HTM\">");
        writeFile(dir + QStringLiteral("Pics/In Frame.gif"), "GIF89a-in");
        writeFile(home.file(QStringLiteral("Outside.gif")), "outside");
        writeFile(dir + QStringLiteral("Notes.TXT"), "plain text");
        writeFile(dir + QStringLiteral("word.doc"), "doc");

        SeededIds ids(cab.connection());
        QSignalSpy stored(&Notifier::instance(), &Notifier::docStored);
        // Documents are committed in batches: a window told of one must find it on its own
        // connection.
        Connection window;
        window.open(cab.path());
        QList<int> seenByTheWindow;
        QObject context;
        // A count of 1 here means the document was committed before the signal reached this
        // separate connection.
        connect(&Notifier::instance(), &Notifier::docStored, &context, [&](int docId) {
            Statement st(window, QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID=?1"));
            st.bind(1, docId);
            seenByTheWindow << (st.step() ? st.intValue(0) : -1);
        });
        // word.doc is skipped, so Page.HTM gets identifier 1 and Notes.TXT gets identifier 2.
        const TExchangeCounts counts = ImportFiles(2, cab.connection(), ids,
            {dir + QStringLiteral("Page.HTM"), dir + QStringLiteral("word.doc"), dir + QStringLiteral("Notes.TXT")});
        QCOMPARE(counts.docsTotal, 3);
        QCOMPARE(counts.docsDone, 2);   // the .doc file is skipped
        QCOMPARE(seenByTheWindow, QList<int>({1, 1}));
        QCOMPARE(stored.count(), 2);
        QCOMPARE(stored.at(0).at(0).toInt(), 1);
        QCOMPARE(stored.at(0).at(1).toInt(), 2);

        // Name and source address keep the path's case (file names differ by case); the
        // extension is lower case.
        QCOMPARE(cab.text(QStringLiteral("SELECT FDocName || '|' || FDocExt || '|' || FFrom FROM TDoc WHERE FDocID=1 AND FFormat=1 AND FState=6")),
                 QStringLiteral("Page|.htm|") + dir + QStringLiteral("Page.HTM"));
        QCOMPARE(cab.text(QStringLiteral("SELECT CAST(FContent AS TEXT) FROM TDoc WHERE FDocID=2 AND FFormat=0 AND FDocExt='.txt'")),
                 QStringLiteral("plain text"));
        const QString content = cab.text(QStringLiteral("SELECT CAST(FContent AS TEXT) FROM TDoc WHERE FDocID=1"));
        // The reference is rewritten to temp.files plus the file's name, with a backslash.
        QVERIFY2(content.contains(QStringLiteral("src=\"temp.files\\Logo.gif\"")), qPrintable(content));

        // Linked files are found through "file://" addresses, whose path keeps its case.
        QCOMPARE(cab.links(1), QStringList({
            QStringLiteral("temp.files\\Frame.files\\In_20Frame.gif=") + dir + QStringLiteral("Pics/In Frame.gif"),
            QStringLiteral("temp.files\\Frame.htm=") + dir + QStringLiteral("Frame.htm"),
            QStringLiteral("temp.files\\Logo.gif=") + dir + QStringLiteral("Pics/Logo.gif"),
        }));
        // LIKE ignores ASCII case here, so it matches Frame.htm; its resource type is 0.
        QCOMPARE(cab.count(QStringLiteral("SELECT FResType FROM TRes WHERE FFrom LIKE '%frame.htm'")), 0);
        QCOMPARE(cab.text(QStringLiteral("SELECT CAST(FRes AS TEXT) FROM TRes WHERE FFrom LIKE '%logo.gif'")), QStringLiteral("GIF89a-logo"));
        const QString frame = cab.text(QStringLiteral("SELECT CAST(FRes AS TEXT) FROM TRes WHERE FFrom LIKE '%frame.htm'"));
        QVERIFY2(frame.contains(QStringLiteral("Frame.files\\In_20Frame.gif")), qPrintable(frame));

        // Importing the page again links the stored resources instead of storing them twice.
        const int again = ImportFile(cab.connection(), ids, 2, QStringLiteral("file://") + dir + QStringLiteral("Page.HTM"), 1);
        QCOMPARE(again, 3);
        QCOMPARE(cab.text(QStringLiteral("SELECT FFrom FROM TDoc WHERE FDocID=3")), dir + QStringLiteral("Page.HTM"));
        QCOMPARE(cab.links(3).size(), 3);
        // Still three resources: the existing ones are linked again.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TRes")), 3);
        // An address with nothing after the scheme yields 0.
        QCOMPARE(ImportFile(cab.connection(), ids, 2, QStringLiteral("FILE://"), 1), 0);
    }

    void errorsKeepWholeDocumentsOnly()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        writeFile(home.file(QStringLiteral("a.txt")), "a");
        writeFile(home.file(QStringLiteral("c.txt")), "c");
        SeededIds ids(cab.connection());
        // a.txt is kept before missing.txt fails, and c.txt is never reached, so one document
        // remains.
        QVERIFY_THROWS_EXCEPTION(Error, ImportFiles(2, cab.connection(), ids,
            {home.file(QStringLiteral("a.txt")), home.file(QStringLiteral("missing.txt")), home.file(QStringLiteral("c.txt"))}));
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDoc")), 1);

        // A failure between the page and its resources leaves no half document behind.
        writeFile(home.file(QStringLiteral("p.htm")), "<img src=\"i.gif\">");
        writeFile(home.file(QStringLiteral("i.gif")), "GIF");
        FailingResourceIds failing(cab.connection());
        QVERIFY_THROWS_EXCEPTION(Error, ImportFile(cab.connection(), failing, 2, home.file(QStringLiteral("p.htm")), 1));
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDoc")), 1);
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDep")), 0);

        // A malformed escape in a link is the decoder's error.
        writeFile(home.file(QStringLiteral("bad.htm")), "<img src=\"x%zz.gif\">");
        // "%zz" is not a valid escape, so decoding the link throws.
        QVERIFY_THROWS_EXCEPTION(Error, ImportFile(cab.connection(), ids, 2, home.file(QStringLiteral("bad.htm")), 1));
    }

    void directoryTreeBecomesFolderTree()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        const QString root = home.file(QStringLiteral("Tree"));
        writeFile(root + QStringLiteral("/b.txt"), "b");
        writeFile(root + QStringLiteral("/A.HTM"), "<img src=\"sub/pic.png\">");
        writeFile(root + QStringLiteral("/skip.doc"), "x");
        writeFile(root + QStringLiteral("/.hidden/h.txt"), "h");
        writeFile(root + QStringLiteral("/sub/pic.png"), "PNG");
        writeFile(root + QStringLiteral("/sub/page.htm"), "<img src=\"../b.txt\">");
        // These links form cycles; neither becomes a folder, so the folders are the four base ones
        // plus Tree and sub.
        QVERIFY(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/loop")));
        QVERIFY(QFile::link(root, root + QStringLiteral("/sub/up")));

        SeededIds ids(cab.connection());
        QStringList messages;
        TExchangeControl control;
        control.progress = [&](const TExchangeCounts &, const QString &m) { messages << m; };
        const TExchangeCounts counts = ImportDirectory(2, cab.connection(), ids, root + QLatin1Char('/'),
                                                       ImportFormats::extensions(), true, control);
        QCOMPARE(counts.foldersDone, 2);
        // A.HTM, b.txt, sub/page.htm and sub/pic.png; skip.doc and everything under .hidden are
        // left out.
        QCOMPARE(counts.docsTotal, 4);
        QCOMPARE(counts.docsDone, 4);
        // The progress message is the text of Str_33, a newline and the directory being read.
        QVERIFY(messages.contains(lang("Str_33") + QLatin1Char('\n') + root + QLatin1Char('/')));

        QCOMPARE(cab.text(QStringLiteral("SELECT FDirName FROM TDirectory WHERE FDirID=11 AND FPDirID=2 AND FSort=100")), QStringLiteral("Tree"));
        QCOMPARE(cab.text(QStringLiteral("SELECT FDirName FROM TDirectory WHERE FDirID=12 AND FPDirID=11")), QStringLiteral("sub"));
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDirectory")), 6);
        // Identifiers follow the order of import, where upper case sorts first: A.HTM before
        // b.txt.
        QCOMPARE(cab.text(QStringLiteral("SELECT group_concat(FDocName, ',') FROM (SELECT FDocName FROM TDoc WHERE FDirID=11 ORDER BY FDocID)")),
                 QStringLiteral("A,b"));   // names keep their case
        QCOMPARE(cab.text(QStringLiteral("SELECT group_concat(FDocName, ',') FROM (SELECT FDocName FROM TDoc WHERE FDirID=12 ORDER BY FDocID)")),
                 QStringLiteral("page,pic"));
        // Pages may use files anywhere inside the imported tree.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDep")), 2);

        // Without a trailing '/' and without sub-directories: one new folder holding A and b.
        const TExchangeCounts flat = ImportDirectory(2, cab.connection(), ids, root, ImportFormats::extensions(), false);
        QCOMPARE(flat.foldersDone, 1);
        QCOMPARE(flat.docsDone, 2);
        // A directory that does not exist throws instead of giving empty counts.
        QVERIFY_THROWS_EXCEPTION(Error, ImportDirectory(2, cab.connection(), ids, home.file(QStringLiteral("none")),
                                                        ImportFormats::extensions(), true));
    }

    // Identifiers come from the open cabinet's generators, so a capture after an import gets a
    // fresh one; a copy into another cabinet counts from that cabinet's largest identifiers.
    void identifiersStayFresh()
    {
        CabinetFixture open;
        writeFile(open.home().file(QStringLiteral("in/a.txt")), "a");
        writeFile(open.home().file(QStringLiteral("in/b.htm")), "<img src=\"b.gif\">");
        writeFile(open.home().file(QStringLiteral("in/b.gif")), "GIF");
        open.addDoc(1, QStringLiteral("old"), 40);
        open.dm().openCabinet(open.path(), false);   // seeds the generators past document 40
        TCabinetIds ids = open.dm().identifiers(open.db());
        const TExchangeCounts counts = ImportDirectory(1, open.db(), ids, open.home().file(QStringLiteral("in")),
                                                       ImportFormats::extensions(), true);
        QCOMPARE(counts.docsDone, 3);   // the picture is a document of its own as well
        // Three new documents after document 40 end at 43.
        QCOMPARE(open.number(QStringLiteral("SELECT max(FDocID) FROM TDoc")), 43);
        QCOMPARE(open.dm().docIds().next(), 44);
        // The imported "in" folder took 11 and the one picture resource took 1.
        QCOMPARE(open.dm().folderIds().next(), 12);
        QCOMPARE(open.dm().resIds().next(), 2);

        TestCabinet other(open.home().file(QStringLiteral("other.cbt")));
        other.addDoc(7, 2, QStringLiteral("seven"));
        other.connection().close();
        Connection target;
        target.open(other.path());
        TTallyx targetIds(target);
        // Copies the "in" folder into the other cabinet, with identifiers from that cabinet's own
        // TTallyx.
        CopyFolderTree(11, 2, true, open.db(), target, targetIds);
        Statement st(target, QStringLiteral("SELECT (SELECT min(FDirID) FROM TDirectory WHERE FDirID>4), (SELECT min(FDocID) FROM TDoc WHERE FDocID>7)"));
        QVERIFY(st.step());
        QCOMPARE(st.intValue(0), 12);
        // Document 7 is the target's largest, so the copies start at 8.
        QCOMPARE(st.intValue(1), 8);
    }

    // Paths are percent-encoded into the page's address and decoded back: any byte, not only
    // digits, may follow the "%".
    void pathsWithAnyCharacterImport_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("chinese") << QStringLiteral("新闻");
        QTest::newRow("braces") << QStringLiteral("a{b}");
        QTest::newRow("brackets") << QStringLiteral("x[1]");
        QTest::newRow("caret") << QStringLiteral("c^d");
        QTest::newRow("plus and percent") << QStringLiteral("50%+off");
    }
    void pathsWithAnyCharacterImport()
    {
        QFETCH(QString, folder);
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        // The special characters sit in a directory name, so they appear in the page's address and
        // must decode back.
        const QString dir = home.file(QStringLiteral("d/")) + folder + QLatin1Char('/');
        writeFile(dir + QStringLiteral("a.htm"), "<img src=\"p.gif\">");
        writeFile(dir + QStringLiteral("p.gif"), "GIF");
        SeededIds ids(cab.connection());
        const int doc = ImportFile(cab.connection(), ids, 2, dir + QStringLiteral("a.htm"), 1);
        // The link's address is the decoded path on disk.
        QCOMPARE(cab.links(doc), QStringList{QStringLiteral("temp.files\\p.gif=") + dir + QStringLiteral("p.gif")});

        // Imports a.htm and p.gif again through the directory walk; the page links p.gif once
        // more, so there are two TDep rows in all.
        const TExchangeCounts counts = ImportDirectory(2, cab.connection(), ids, home.file(QStringLiteral("d")),
                                                       ImportFormats::extensions(), true);
        QCOMPARE(counts.docsDone, 2);
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDep")), 2);
    }

    // Folders with Chinese names come back from an export.
    void exportedFoldersImportBack()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        cab.addFolder(11, 2, QStringLiteral("新闻"));
        cab.addDoc(1, 11, QStringLiteral("页"), 1, QStringLiteral(".htm"), "<img src=\"temp.files\\p.gif\">");
        cab.addRes(1, QStringLiteral("http://h/p.gif"), "GIF");
        cab.addDep(1, 1, QStringLiteral("temp.files\\p.gif"));
        const QString out = home.file(QStringLiteral("out"));
        // Writes 页(1).htm and temp.files/p.gif under out/新闻.
        QCOMPARE(ExportFolderToDisk(11, true, cab.connection(), out).docsDone, 1);

        SeededIds ids(cab.connection());
        const TExchangeCounts counts = ImportDirectory(2, cab.connection(), ids, out, ImportFormats::extensions(), true);
        QCOMPARE(counts.docsDone, 2);   // the page and the picture beside it
        // The re-imported page links the picture beside it: one new link.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID>1")), 1);
    }

    void formatsByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("txt") << QStringLiteral("a.TXT") << 0;
        // The extension's case does not matter; shtml counts as HTML.
        QTest::newRow("shtml") << QStringLiteral("/d/x.shtml") << 1;
        QTest::newRow("eml") << QStringLiteral("m.eml") << 2;
        // A query after the extension is ignored.
        QTest::newRow("jpeg query") << QStringLiteral("p.jpeg?x=1") << 6;
        QTest::newRow("fragment") << QStringLiteral("p.htm#top") << 1;
        QTest::newRow("unknown") << QStringLiteral("w.doc") << -1;
        QTest::newRow("none") << QStringLiteral("README") << -1;
        // Only a dot in the last path part counts as an extension; unknown or missing extensions
        // give -1.
        QTest::newRow("dot in folder") << QStringLiteral("/a.txt/README") << -1;
    }
    void formatsByExtension()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QCOMPARE(ImportFormats::formatOf(name), format);
    }
};

QTEST_GUILESS_MAIN(TestExchangeImport)
#include "tst_exchange_import.moc"
