// Pages kept in one file: inlined data: addresses taken out as shared resources on import, MHT
// archives read and turned into web page documents.
#include "ExchangeFixture.h"
#include "exchange/ImportFiles.h"
#include "exchange/InlineData.h"
#include "exchange/MhtArchive.h"
#include "exchange/SingleFile.h"

using namespace kestrum;
using namespace kestrum::test;

namespace {

// BYTES bytes of a pattern no picture would hold by accident.
QByteArray filler(char seed, int bytes)
{
    // Uninitialized skips the zero fill, since the loop writes every byte.
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char(seed + i % 7);
    return out;
}

// The media type goes in as given, so a test can write it in capitals. 6000 bytes become 8000
// base64 characters.
QByteArray dataUrl(const QByteArray &type, const QByteArray &bytes)
{
    return "data:" + type + ";base64," + bytes.toBase64();
}

QByteArray resourceBytes(TestCabinet &cab, int docId, const QString &name)
{
    Statement st(cab.connection(),
        QStringLiteral("SELECT TRes.FRes FROM TDep JOIN TRes ON TRes.FResID=TDep.FResID "
                       "WHERE TDep.FDocID=?1 AND TDep.FResName=?2"));
    st.bindAll(docId, name);
    // Only the first row is read; a document links a name once.
    return st.step() ? st.blobValue(0) : QByteArray("<none>");
}

} // namespace

class TestExchangeSingleFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Imports one page from two files with extraction on. It then checks what was taken out, what
    // stayed inline, and that both the stored page and the stored sheet point at the new
    // resources.
    void largeInlineDataBecomesSharedResources()
    {
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        // The picture, the font and the GIF and JPEG fillers run to thousands of bytes.
        const QByteArray picture = filler('A', 6000);
        const QByteArray font = filler('F', 5000);
        // SMALL is 200 bytes. The test therefore needs kInlineDataLimit to let 200 bytes stay
        // inline and to take 4200 bytes out.
        const QByteArray small = filler('s', 200);
        // The sheet carries its font as a data: address of its own, so taking the sheet out must
        // also take the font out of the sheet.
        const QByteArray sheet = "body{font-family:x} @font-face{src:url(" + dataUrl("font/woff2", font) + ")}";
        // Every way a page writes an address: quoted twice, in a style's url(), unquoted, the
        // type in capitals; the same picture twice.
        const QByteArray page = "<html><head><link rel=stylesheet href=\"" + dataUrl("text/css", sheet)
            + "\"></head><body>"
              "<img src=\""
            + dataUrl("image/png", picture)
            + "\">"
              "<img src='"
            + dataUrl("IMAGE/PNG", picture)
            + "'>"
              "<div style=\"background:url("
            + dataUrl("image/gif", filler('G', 4500))
            + ")\"></div>"
              "<img src="
            + dataUrl("image/jpeg", filler('J', 4200))
            + ">"
              "<img src=\""
            + dataUrl("image/png", small)
            + "\">"
              "<script src=\""
            + dataUrl("text/javascript", filler('j', 9000))
            + "\"></script>"
              "<p>data: in the text stays</p></body></html>";
        // Both files hold the same bytes, so any resource stored twice would show in the counts
        // below.
        writeFile(home.file(QStringLiteral("one.html")), page);
        writeFile(home.file(QStringLiteral("two.html")), page);
        SeededIds ids(cab.connection());
        // Both files go in one call. The last argument turns extraction on; the second import
        // further down leaves it off.
        ImportFiles(2, cab.connection(), ids, {home.file(QStringLiteral("one.html")), home.file(QStringLiteral("two.html"))}, {},
            kInlineDataLimit);

        // One document per file.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDoc")), 2);
        // Sheet, font, three pictures: stored once for both pages.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TRes")), 5);
        // Each page links the same five resources: the sheet, the font through the sheet, and the
        // PNG, GIF and JPEG. The PNG appears twice, once in each spelling of its type, and counts
        // once.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=1")), 5);
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=2")), 5);

        // The content is read as text so that the checks can search it for addresses.
        const QByteArray stored = cab.text(QStringLiteral("SELECT CAST(FContent AS TEXT) FROM TDoc WHERE FDocID=1")).toUtf8();
        // Neither spelling of the picture's type survives inline.
        QVERIFY(!stored.contains(picture.toBase64()));
        QVERIFY(stored.contains(dataUrl("image/png", small))); // small ones stay inline
        // The 9000-byte script is far over the size and still stays inline.
        QVERIFY(stored.contains("data:text/javascript")); // scripts are no resource
        // A data: in running text, outside any attribute or url(), is left alone.
        QVERIFY(stored.contains("data: in the text stays"));
        // Each address the page now names is a link whose resource holds the very bytes.
        Statement deps(cab.connection(), QStringLiteral("SELECT FResName FROM TDep WHERE FDocID=1"));
        // Maps the local name of each link of the first page to that link's stored bytes.
        QHash<QString, QByteArray> byName;
        while (deps.step())
            byName.insert(deps.textValue(0), resourceBytes(cab, 1, deps.textValue(0)));
        QStringList named;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
            QString inPage = it.key();
            // Link names are kept with backslashes (temp.files\inline-...), while the page writes
            // forward slashes. Each name is therefore turned around before the page is searched.
            inPage.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (stored.contains(inPage.toUtf8()))
                named << it.key();
        }
        // The page names the sheet, PNG, GIF and JPEG. The fifth link is the font.
        QCOMPARE(named.size(), 4); // the font is named by the sheet, not the page
        QVERIFY(byName.values().contains(picture));
        QVERIFY(byName.values().contains(font));
        // Five addresses: the sheet link, the PNG in both spellings, the GIF and the JPEG.
        QCOMPARE(stored.count("temp.files/inline-"), 5); // the picture twice
        // The sheet names its font beside itself.
        QByteArray storedSheet;
        // The stored sheet is the resource that still begins with the sheet's own text.
        for (const QByteArray &b : byName)
            if (b.startsWith("body{"))
                storedSheet = b;
        // The font address became a bare inline- name with no temp.files/ prefix, relative to the
        // sheet.
        QVERIFY(storedSheet.contains("url(inline-"));
        QVERIFY(!storedSheet.contains("data:"));
        // Without the option the page is kept as it came.
        ImportFiles(2, cab.connection(), ids, {home.file(QStringLiteral("one.html"))});
        // The third document is the page byte for byte.
        QCOMPARE(cab.text(QStringLiteral("SELECT CAST(FContent AS TEXT) FROM TDoc WHERE FDocID=3")).toUtf8(), page);
    }

    // Each row runs past 6000 bytes, so its size alone would qualify it, and each is malformed in
    // one way.
    void brokenInlineDataStaysAsItIs_data()
    {
        QTest::addColumn<QByteArray>("page");
        // '*' lies outside the base64 alphabet.
        QTest::newRow("bad base64") << QByteArray("<img src=\"data:image/png;base64,") + QByteArray(6000, '*') + "\">";
        // ';base64' is followed by a quote, not by the comma that starts the data.
        QTest::newRow("no comma") << QByteArray("<img src=\"data:image/png;base64\">") + QByteArray(6000, 'x');
        // The base64 is valid, but the quote never closes, so the address has no end.
        QTest::newRow("unclosed quote") << QByteArray("<img src=\"data:image/png;base64,") + filler('a', 6000).toBase64();
        // 'data:' sits inside the word 'metadata' and does not start an address.
        QTest::newRow("not an address") << QByteArray("<p>metadata:image/png,") + QByteArray(6000, 'x') + "</p>";
    }
    void brokenInlineDataStaysAsItIs()
    {
        QFETCH(QByteArray, page);
        QList<TInlinePart> parts;
        // The page comes back unchanged and no part is filled.
        QCOMPARE(extractInlineData(page, kInlineDataLimit, &parts), page);
        QVERIFY(parts.isEmpty());
    }

    void deeplyNestedSheetsStayInline()
    {
        // A sheet inlined in a sheet inlined in a sheet...: each level written plain (not base64)
        // is hardly smaller than its parent, so a crafted page of a few megabytes would nest
        // hundreds of thousands deep. Only the first few levels are taken out; the rest stays
        // inline in the deepest sheet taken out, nothing lost.
        const QByteArray innermost = "p{color:red}/*" + filler('a', 5000) + "*/";
        // 5000 bytes of comment make the innermost sheet pass the limit on its own.
        QByteArray sheet = innermost;
        for (int level = 0; level < 12; ++level)
            sheet = "a{background:url(data:text/css," + sheet.toPercentEncoding() + ")}";
        QList<TInlinePart> parts;
        // The outermost address sits in a style element of the page.
        const QByteArray page = extractInlineData("<style>" + sheet + "</style>", kInlineDataLimit, &parts);
        QVERIFY(page.contains("url(temp.files/inline-"));
        // At least two levels are taken out and fewer than all twelve.
        QVERIFY(parts.size() >= 2);
        QVERIFY(parts.size() < 12);
        QByteArray rest;
        // The deepest part taken out is the one still holding a nested data:text/css address.
        for (const TInlinePart &part : parts)
            if (part.bytes.contains("data:text/css,"))
                rest = part.bytes;
        QVERIFY(!rest.isEmpty());
        // With K parts taken out, 12 - K addresses remain inline in that part. Unwrapping each one
        // must end at the innermost sheet, which shows nothing was lost. K = 4, for example,
        // leaves 8 unwraps.
        for (int level = 0; level < 12 - parts.size(); ++level) {
            const qsizetype comma = rest.indexOf("data:text/css,");
            QVERIFY(comma >= 0);
            // 14 is the length of "data:text/css,". The last ')' closes this level's url(, so the
            // slice between them is the level's encoded sheet.
            rest = QByteArray::fromPercentEncoding(rest.mid(comma + 14, rest.lastIndexOf(')') - comma - 14));
        }
        QCOMPARE(rest, innermost);
    }

    // Each row gives an archive, the HTML its root part turns into, and its other parts in output
    // order.
    void mhtArchivesAreRead_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("page"); // the page as converted
        // Local names start with temp.files and a backslash. In the third row the names go
        // logo.gif, then LOGO_3.GIF as given, then logo_2.gif. Next comes logo_4.gif, because _3
        // counts as taken whatever its case. Last is Logo_5.gif, which keeps its own part's case.
        QTest::addColumn<QStringList>("parts"); // "local name=bytes"

        // Subject is a base64 encoded word in UTF-8. The header's continuation lines begin with a
        // tab.
        const QByteArray head = "From: <Saved by a browser>\r\nSubject: =?utf-8?B?" + QByteArray("页面").toBase64()
            + "?=\r\nMIME-Version: 1.0\r\nContent-Type: "
              "multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"=b=\"\r\n\r\n";
        QTest::newRow("base64 and quoted-printable, relative and cid addresses")
            << head
                + "--=b=\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                  "Content-Location: http://site.test/dir/page.html\r\n\r\n"
                  "<link href=3D\"../s.css\"><img src=3D\"pic.png#x\"><iframe src=3D\"cid:frame-1@mhtml\"></iframe>=\r\n"
                  "<a href=3D\"http://site.test/dir/page.html\">me</a>\r\n"
                  "--=b=\r\nContent-Type: text/css\r\nContent-Location: http://site.test/s.css\r\n\r\n"
                  "b{background:url('dir/pic.png')}\r\n"
                  "--=b=\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                  "Content-Location: http://site.test/dir/pic.png\r\n\r\n"
                + QByteArray("PNGDATA").toBase64()
                + "\r\n"
                  "--=b=\r\nContent-Type: text/html\r\nContent-ID: <frame-1@mhtml>\r\n\r\n<img "
                  "src=\"http://site.test/dir/pic.png\">\r\n"
                  "--=b=--\r\n"
            << QByteArray("<link href=\"temp.files/s.css\"><img src=\"temp.files/pic.png#x\"><iframe "
                          "src=\"temp.files/part3.html\"></iframe>"
                          "<a href=\"http://site.test/dir/page.html\">me</a>")
            << QStringList {QStringLiteral("temp.files\\s.css=b{background:url('pic.png')}"),
                   QStringLiteral("temp.files\\pic.png=PNGDATA"), QStringLiteral("temp.files\\part3.html=<img src=\"pic.png\">")};
        // The root is the part "start" names, wherever it lies; LF line ends; a name taken twice.
        QTest::newRow("start parameter, bare line ends, clashing names")
            << QByteArray("Content-Type: multipart/related; start=\"<root>\"; boundary=xyz\n\n"
                          "--xyz\nContent-Type: image/gif\nContent-Location: http://a.test/x/logo.gif\n\nONE\n"
                          "--xyz\nContent-Type: image/gif\nContent-Location: http://a.test/y/logo.gif\n\nTWO\n"
                          "--xyz\nContent-Type: text/html\nContent-ID: <root>\nContent-Location: http://a.test/\n\n"
                          "<img src=x/logo.gif><img src='/y/logo.gif' srcset=\"y/logo.gif 2x, z.gif 3x\">\n--xyz--\n")
            << QByteArray(
                   "<img src=temp.files/logo.gif><img src='temp.files/logo_2.gif' srcset=\"temp.files/logo_2.gif 2x, z.gif 3x\">")
            << QStringList {QStringLiteral("temp.files\\logo.gif=ONE"), QStringLiteral("temp.files\\logo_2.gif=TWO")};
        // A name taken again and again goes on counting, past a part that bears a numbered name.
        QTest::newRow("one name many times")
            << QByteArray("Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>\n"
                          "--b\nContent-Type: image/gif\nContent-Location: http://a.test/a/logo.gif\n\n1\n"
                          "--b\nContent-Type: image/gif\nContent-Location: http://a.test/LOGO_3.GIF\n\n2\n"
                          "--b\nContent-Type: image/gif\nContent-Location: http://a.test/b/logo.gif\n\n3\n"
                          "--b\nContent-Type: image/gif\nContent-Location: http://a.test/c/logo.gif\n\n4\n"
                          "--b\nContent-Type: image/gif\nContent-Location: http://a.test/d/Logo.gif\n\n5\n--b--\n")
            << QByteArray("<p>")
            << QStringList {QStringLiteral("temp.files\\logo.gif=1"), QStringLiteral("temp.files\\LOGO_3.GIF=2"),
                   QStringLiteral("temp.files\\logo_2.gif=3"), QStringLiteral("temp.files\\logo_4.gif=4"),
                   QStringLiteral("temp.files\\Logo_5.gif=5")};
    }
    void mhtArchivesAreRead()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, page);
        QFETCH(QStringList, parts);
        // parse reads the MIME structure; toWebPage picks the root, rewrites its addresses and
        // names the other parts.
        const mht::WebPage web = mht::toWebPage(mht::parse(archive));
        QCOMPARE(web.html, page);
        QStringList got;
        for (const mht::WebPage::Resource &r : web.resources)
            got << r.localName + QLatin1Char('=') + QString::fromLatin1(r.bytes);
        QCOMPARE(got, parts);
    }

    // Each row lacks something a multipart/related archive needs: any bytes, a boundary parameter,
    // a part between boundaries, or a header.
    void notAnArchiveIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no boundary") << QByteArray("Content-Type: multipart/related\r\n\r\n--x\r\n\r\nhi\r\n--x--\r\n");
        QTest::newRow("no parts") << QByteArray("Content-Type: multipart/related; boundary=x\r\n\r\nnothing here\r\n");
        QTest::newRow("plain text") << QByteArray("just some words\nno header at all");
    }
    void notAnArchiveIsRefused()
    {
        QFETCH(QByteArray, bytes);
        // parse throws Error instead of returning an empty archive.
        QVERIFY_THROWS_EXCEPTION(Error, mht::parse(bytes));
    }

    // Kestrum's own MHTML of a page comes back as a web page with the same bytes and links.
    void mhtDocumentConvertsToWebPage()
    {
        // A page with two resources is exported by ExportDocumentToMhtml, and that file is stored
        // back as an archive document and converted.
        TestHome home;
        TestCabinet cab(home.file(QStringLiteral("c.cbt")));
        cab.addFolder(11, 2, QStringLiteral("f"));
        // Format 1 with .htm is the page and format 2 with .mht the archive; only the latter
        // converts below. The sheet link here uses a backslash, which the converted page turns
        // into a forward slash.
        cab.addDoc(1, 11, QStringLiteral("page"), 1, QStringLiteral(".htm"),
            "<html><link rel=stylesheet href=\"temp.files\\s.css\"><img src=\"temp.files/p.png\"></html>",
            QStringLiteral("http://site.test/a/page.html"));
        cab.addRes(1, QStringLiteral("http://site.test/a/s.css"), "b{background:url(p.png)}");
        cab.addRes(2, QStringLiteral("http://site.test/a/p.png"), filler('P', 300));
        // The local names match the addresses the page writes.
        cab.addDep(1, 1, QStringLiteral("temp.files\\s.css"));
        cab.addDep(1, 2, QStringLiteral("temp.files\\p.png"));
        const QString file = home.file(QStringLiteral("page.mht"));
        ExportDocumentToMhtml(cab.connection(), 1, file);
        cab.addDoc(
            2, 11, QStringLiteral("archive"), 2, QStringLiteral(".mht"), readAll(file), QStringLiteral("file:///page.mht"));

        SeededIds ids(cab.connection());
        // The call returns the new document's id; 3 follows the ids 1 and 2 already in use.
        const int page = ConvertMhtToWebPage(cab.connection(), ids, 2);
        QCOMPARE(page, 3);
        // The new page takes its folder and name from the archive document and its source from the
        // archived page's address.
        QCOMPARE(cab.text(QStringLiteral(
                     "SELECT FDirID || '|' || FDocName || '|' || FFormat || '|' || FLabel || '|' || FPostil || '|' || FFrom "
                     "FROM TDoc WHERE FDocID=3")),
            QStringLiteral("11|archive|1|3|note|http://site.test/a/page.html"));
        QCOMPARE(cab.text(QStringLiteral("SELECT CAST(FContent AS TEXT) FROM TDoc WHERE FDocID=3")),
            QStringLiteral("<html><link rel=stylesheet href=\"temp.files/s.css\"><img src=\"temp.files/p.png\"></html>"));
        // The parts are the page's resources, at the addresses the archive gave them.
        QCOMPARE(cab.links(3),
            QStringList({QStringLiteral("temp.files\\p.png=http://site.test/a/temp.files/p.png"),
                QStringLiteral("temp.files\\s.css=http://site.test/a/temp.files/s.css")}));
        // The bytes survive the trip to MHTML and back.
        QCOMPARE(resourceBytes(cab, 3, QStringLiteral("temp.files\\p.png")), filler('P', 300));
        QCOMPARE(resourceBytes(cab, 3, QStringLiteral("temp.files\\s.css")), QByteArray("b{background:url(p.png)}"));
        // Converted again, the parts are linked, not stored again.
        QCOMPARE(ConvertMhtToWebPage(cab.connection(), ids, 2), 4);
        // Four resources: the two the cabinet started with and the two the first conversion stored
        // under the archive's addresses. The second conversion added none.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TRes")), 4);
        // The archive stays as it was.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID=2 AND FFormat=2")), 1);

        // Only an archive converts.
        QVERIFY_THROWS_EXCEPTION(Error, ConvertMhtToWebPage(cab.connection(), ids, 1));
        // 99 names no document.
        QVERIFY_THROWS_EXCEPTION(Error, ConvertMhtToWebPage(cab.connection(), ids, 99));
        cab.addDoc(9, 11, QStringLiteral("broken"), 2, QStringLiteral(".mht"), "not mime", QString());
        // An archive document whose bytes are not MIME fails in the parse.
        QVERIFY_THROWS_EXCEPTION(Error, ConvertMhtToWebPage(cab.connection(), ids, 9));
        // Documents 1, 2, 3, 4 and 9 remain; no failed conversion stored a page.
        QCOMPARE(cab.count(QStringLiteral("SELECT count(*) FROM TDoc")), 5);
    }
};

QTEST_GUILESS_MAIN(TestExchangeSingleFile)
#include "tst_exchange_single_file.moc"
