// The HTML parser and URL combination: what a stored page refers to and where its resources come
// from.
#include "TestHome.h"
#include "capture/parser/CssText.h"
#include "capture/parser/HtmlParser.h"
#include "capture/parser/HtmlText.h"
#include "capture/parser/UrlCombine.h"
#include "core/Paths.h"

#include <QtTest>

using namespace kestrum;

namespace {

const QString Page = QStringLiteral("http://www.example.com/news/today/index.htm");

ParseCommandTable table(std::initializer_list<ParseCommand> rows)
{
    return ParseCommandTable(QList<ParseCommand>(rows));
}

// "rs" rows collect the address and rewrite the value to a local name; the "ap" row for anchors
// only makes the link absolute and collects nothing, as the link tests show.
const ParseCommand ImgRow{"img", "src", "image", "rs"};
const ParseCommand IframeRow{"iframe", "src", "html", "rs"};
const ParseCommand LinkRow{"a", "href", "link", "ap"};
// The tag "*" matches the attribute on any tag.
const ParseCommand BackgroundRow{"*", "background", "image", "rs"};

// code is 0 on success and 1 to 3 for the refusals tested in refusesEmptyInputs.
struct Parsed
{
    int code;
    QByteArray html;
    QStringList urls, names, types;
};

// The default local name temp.tmp makes resource names start with "temp.files\" ; a different
// local name changes that prefix, as framePagesGetTheirOwnPrefix shows.
Parsed parse(const ParseCommandTable &t, const QByteArray &html, bool targets = false,
             const QString &page = Page, const QString &local = QStringLiteral("temp.tmp"))
{
    THtmlParser p(page, t, local, html);
    p.setTargetRewriting(targets);
    const int code = p.parse();
    const Parsed r{code, p.resultHtml(), p.resourceUrls(), p.localNames(), p.resourceTypes()};
    // Every case holds for the row-by-row passes the single pass stands for as well.
    THtmlParser rows(page, t, local, html);
    rows.setTargetRewriting(targets);
    const Parsed byRow{rows.parseRowByRow(), rows.resultHtml(), rows.resourceUrls(), rows.localNames(), rows.resourceTypes()};
    // qFail records the failure; the helper still returns the single-pass result, so the caller's
    // own checks run too.
    if (byRow.html != r.html || byRow.names != r.names || byRow.urls != r.urls || byRow.types != r.types || byRow.code != r.code)
        QTest::qFail("the row-by-row passes give another result", __FILE__, __LINE__);
    return r;
}

} // namespace

class TestCaptureParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void combinesLikeABrowser_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        // The base has a parameter ";p" and a query "?q", so the rows can show which parts a link
        // keeps or replaces.
        const QString b = QStringLiteral("http://a.example/b/c/d;p?q");
        auto row = [&](const char *name, const QString &base, const char *link, const char *expected) {
            QTest::newRow(name) << base << QString::fromUtf8(link) << QString::fromUtf8(expected);
        };
        // RFC 3986 section 5.4.
        row("child", b, "g", "http://a.example/b/c/g");
        row("dot child", b, "./g", "http://a.example/b/c/g");
        row("dir", b, "g/", "http://a.example/b/c/g/");
        row("absolute path", b, "/g", "http://a.example/g");
        row("network path", b, "//g", "http://g/");
        row("query", b, "?y", "http://a.example/b/c/d;p?y");
        row("fragment", b, "#s", "http://a.example/b/c/d;p?q#s");
        row("empty", b, "", "http://a.example/b/c/d;p?q");
        row("parent", b, "../g", "http://a.example/b/g");
        // Extra ".." steps stop at the root instead of failing.
        row("too many parents", b, "../../../../g", "http://a.example/g");
        row("dot only", b, ".", "http://a.example/b/c/");
        row("inner dots", b, "g/./h/../i", "http://a.example/b/c/g/i");
        // Browser leniency.
        row("blanks and breaks", b, "  g\n/h\t.gif ", "http://a.example/b/c/g/h.gif");
        row("backslashes", b, "..\\img\\x.gif", "http://a.example/b/img/x.gif");
        // "http:g" with the base's own scheme is taken as relative, not as an address without a
        // host.
        row("same scheme relative", b, "http:g", "http://a.example/b/c/g");
        // Scheme and host are lowercased, dot segments removed and the default port 443 dropped;
        // the path keeps its case.
        row("absolute kept", b, "HTTPS://Other.Example:443/X/../Y.gif", "https://other.example/Y.gif");
        row("default port dropped", b, "http://h.example:80", "http://h.example/");
        row("other port kept", b, "http://h.example:8080/a", "http://h.example:8080/a");
        row("scheme relative https", QStringLiteral("https://s.example/a/"), "//cdn.example/x.js", "https://cdn.example/x.js");
        row("mailto untouched", b, "mailto:x@y.example", "mailto:x@y.example");
        row("javascript untouched", b, "javascript:void(0)", "javascript:void(0)");
        // Spaces and non-ASCII characters are percent-encoded as UTF-8 bytes, while an existing
        // "%20" on the next row is not encoded again.
        row("space and non-ascii encoded", b, "my pic/图.gif", "http://a.example/b/c/my%20pic/%E5%9B%BE.gif");
        row("percent kept", b, "a%20b.gif", "http://a.example/b/c/a%20b.gif");
        // A base that is not an address leaves a relative link as written, while an absolute link
        // still comes through.
        row("no usable base", QStringLiteral("UNKNOWN"), "a1.htm", "a1.htm");
        row("absolute with no base", QStringLiteral("UNKNOWN"), "http://x.example/a", "http://x.example/a");
        row("host without path", QStringLiteral("http://h.example"), "a.gif", "http://h.example/a.gif");
        row("file keeps its root", b, "file:///etc/passwd", "file:///etc/passwd");
        row("file page relative", QStringLiteral("file:///home/u/p.htm"), "pics/a.gif", "file:///home/u/pics/a.gif");
        // Extra slashes after "http:" collapse, so the host is still found.
        row("extra slashes after http", b, "http:///h.example/a", "http://h.example/a");
    }
    void combinesLikeABrowser()
    {
        QFETCH(QString, base);
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(combineUrl(base, link), expected);
    }

    // The QByteArray overload percent-encodes the bytes as they are, without reading them as UTF-8
    // first.
    void gbkBytesAreSentAsWritten()
    {
        const QByteArray gbk("\xcd\xbc.gif");   // 图 in GBK
        QCOMPARE(combineUrl(QByteArray("http://h.example/"), gbk), QByteArray("http://h.example/%CD%BC.gif"));
    }

    // Code 1 is a blank page address, 2 blank HTML, 3 an empty local name; with all three empty
    // the result is 3, so the local name check decides. Every refusal leaves both the addresses
    // and the HTML empty.
    void refusesEmptyInputs_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("code");
        QTest::newRow("no address") << QStringLiteral(" ") << QByteArray("<p>") << QStringLiteral("temp.tmp") << 1;
        QTest::newRow("no html") << Page << QByteArray(" \n") << QStringLiteral("temp.tmp") << 2;
        QTest::newRow("no prefix") << Page << QByteArray("<p>") << QString() << 3;
        QTest::newRow("last check wins") << QString() << QByteArray() << QString() << 3;
    }
    void refusesEmptyInputs()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, html);
        QFETCH(QString, local);
        QFETCH(int, code);
        const Parsed r = parse(table({ImgRow}), html, false, page, local);
        QCOMPARE(r.code, code);
        QVERIFY(r.urls.isEmpty());
        QVERIFY(r.html.isEmpty());
    }

    // With no rows there is nothing to do: code 0 and the HTML comes back byte for byte.
    void emptyTableKeepsThePage()
    {
        const QByteArray html("<html><IMG src=a.gif></html>");
        const Parsed r = parse(ParseCommandTable(), html);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.html, html);
        QVERIFY(r.urls.isEmpty());
    }

    // Table cells are trimmed and matched without case, so " IMG " and "SRC" catch both spellings
    // of the tag; "imgx" is another tag and is left alone. Repeated addresses share one entry, and
    // different addresses ending in the same file name are numbered (1), (2).
    void duplicatesShareOneEntryAndNamesStayUnique()
    {
        // Rows written in upper case work the same.
        const Parsed r = parse(table({{" IMG ", "SRC", "image", "RS"}}),
            "<img src=\"a.gif\"><IMG\tSRC='a.gif'><img src=\"/x/a.gif\"><imgx src=\"b.gif\">"
            "<img src=\"../y/a.gif\"><img src=\"/x/A.GIF\">");
        QCOMPARE(r.code, 0);
        QCOMPARE(r.urls, QStringList({QStringLiteral("http://www.example.com/news/today/a.gif"),
                                      QStringLiteral("http://www.example.com/x/a.gif"),
                                      QStringLiteral("http://www.example.com/news/y/a.gif")}));
        QCOMPARE(r.names, QStringList({QStringLiteral("temp.files\\a.gif"), QStringLiteral("temp.files\\a(1).gif"),
                                       QStringLiteral("temp.files\\a(2).gif")}));
        QCOMPARE(r.types, QStringList(3, QStringLiteral("image")));
        // Addresses compare without regard to case, so /x/A.GIF reuses the name of /x/a.gif.
        QCOMPARE(r.html, QByteArray("<img src=\"temp.files\\a.gif\"><IMG\tSRC='temp.files\\a.gif'>"
                                    "<img src=\"temp.files\\a(1).gif\"><imgx src=\"b.gif\">"
                                    "<img src=\"temp.files\\a(2).gif\"><img src=\"temp.files\\a(1).gif\">"));
    }

    // One file name in twenty thousand folders: numbering goes on, it does not start over.
    void manySameNamesAreNumberedInOnePass()
    {
        // Index 0 gets a.gif and index i gets a(i).gif, so a(5).gif is already taken by d5/a.gif
        // and the last image becomes a(5)(1).gif.
        QByteArray html;
        for (int i = 0; i < 20000; ++i)
            html += "<img src=\"d" + QByteArray::number(i) + "/a.gif\">";
        html += "<img src=\"a(5).gif\">";
        const Parsed r = parse(table({ImgRow}), html);
        QCOMPARE(r.names.size(), 20001);
        QCOMPARE(r.names.at(1), QStringLiteral("temp.files\\a(1).gif"));
        QCOMPARE(r.names.at(19999), QStringLiteral("temp.files\\a(19999).gif"));
        QCOMPARE(r.names.last(), QStringLiteral("temp.files\\a(5)(1).gif"));
    }

    // A query's '?' becomes '_' and an html resource gets ".htm" appended. A path ending in '/'
    // takes the local name temp.tmp. A leading dot becomes '_' and ".." becomes "_.". The
    // characters | * : become '_'. A UTF-8 name is kept, and GBK bytes are decoded into
    // characters.
    void localNamesAreSafe_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("name");
        QTest::newRow("iframe with query") << QByteArray("<iframe src=\"frame.asp?id=2\">") << QStringLiteral("temp.files\\frame.asp_id=2.htm");
        QTest::newRow("ends in slash") << QByteArray("<img src=\"/dir/\">") << QStringLiteral("temp.files\\temp.tmp");
        QTest::newRow("leading dot") << QByteArray("<img src=\"/.hidden\">") << QStringLiteral("temp.files\\_hidden");
        QTest::newRow("dot dot") << QByteArray("<img src=\"..\">") << QStringLiteral("temp.files\\_.");
        QTest::newRow("odd characters") << QByteArray("<img src='x|y*z:w.gif'>") << QStringLiteral("temp.files\\x_y_z_w.gif");
        QTest::newRow("utf-8 name") << QByteArray("<img src=\"图.gif\">") << QStringLiteral("temp.files\\图.gif");
        QTest::newRow("gbk name") << QByteArray("<img src=\"\xd6\xd0\xce\xc4.gif\">") << QStringLiteral("temp.files\\中文.gif");
        // A relative link in the page reads these as fragment, reference and escape.
        QTest::newRow("query with reference") << QByteArray("<img src=\"a.gif?x=1&amp;y=2\">") << QStringLiteral("temp.files\\a.gif_x=1_y=2");
        QTest::newRow("hash") << QByteArray("<img src=\"p#1.gif\">") << QStringLiteral("temp.files\\p_1.gif");
        QTest::newRow("percent") << QByteArray("<img src=\"50%25.gif\">") << QStringLiteral("temp.files\\50_25.gif");
    }
    // Every row also checks that no local name contains '/', since names use '\' as their
    // separator.
    void localNamesAreSafe()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QString, name);
        const Parsed r = parse(table({ImgRow, IframeRow}), tag);
        QCOMPARE(r.names, QStringList{name});
        QVERIFY(!r.names.first().contains(QLatin1Char('/')));
    }

    // Character references in attribute values are decoded in either case and as decimal or
    // hexadecimal numbers. A bare '&' stays, and an unknown name such as "&copy=2;" is kept
    // literally.
    void referencesInAddressesAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("address");
        const QString dir = QStringLiteral("http://www.example.com/news/today/");
        QTest::newRow("amp") << QByteArray("a.gif?x=1&amp;y=2") << dir + QStringLiteral("a.gif?x=1&y=2");
        QTest::newRow("upper amp") << QByteArray("a.gif?x=1&AMP;y=2") << dir + QStringLiteral("a.gif?x=1&y=2");
        QTest::newRow("decimal") << QByteArray("a.gif?x=1&#38;y=2") << dir + QStringLiteral("a.gif?x=1&y=2");
        QTest::newRow("hexadecimal") << QByteArray("a.gif?x=1&#x26;y=2") << dir + QStringLiteral("a.gif?x=1&y=2");
        QTest::newRow("bare ampersand") << QByteArray("a.gif?x=1&y=2") << dir + QStringLiteral("a.gif?x=1&y=2");
        QTest::newRow("unknown reference kept") << QByteArray("a.gif?x=1&copy=2;") << dir + QStringLiteral("a.gif?x=1&copy=2;");
    }
    void referencesInAddressesAreDecoded()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, address);
        const Parsed r = parse(table({ImgRow}), "<img src=\"" + value + "\">");
        QCOMPARE(r.urls, QStringList{address});
    }

    // The 400-character query is shortened until the name is under 140 UTF-8 bytes, and the ".png"
    // ending survives the cut.
    void longNamesAreShortened()
    {
        const QByteArray longQuery = "<img src=\"show.php?" + QByteArray(400, 'q') + ".png\">";
        const Parsed r = parse(table({ImgRow}), longQuery);
        QCOMPARE(r.names.size(), 1);
        QVERIFY(r.names.first().toUtf8().size() < 140);
        QVERIFY(r.names.first().endsWith(QLatin1String(".png")));
    }

    void baseAppliesToItsRowOnly()
    {
        const QByteArray html("<head><BASE HREF=\"http://cdn.example/pics/\"></head>"
                              "<img src=\"a.gif\"><a href=\"p.htm\">p</a>");
        // The BASE tag in capitals is still found and applies to the image row.
        const Parsed r = parse(table({ImgRow, LinkRow}), html);
        QCOMPARE(r.urls, QStringList{QStringLiteral("http://cdn.example/pics/a.gif")});
        // The image pass cut the base tag, so the link pass resolves against the page.
        QCOMPARE(r.html, QByteArray("<head></head><img src=\"temp.files\\a.gif\">"
                                    "<a href=\"http://www.example.com/news/today/p.htm\">p</a>"));
    }

    // The relative base "/static/" is itself resolved against the page before the image uses it.
    void relativeBaseIsTakenAgainstThePage()
    {
        const Parsed r = parse(table({ImgRow}), "<base href=\"/static/\"><img src=\"a.gif\">");
        QCOMPARE(r.urls, QStringList{QStringLiteral("http://www.example.com/static/a.gif")});
    }

    // With rewriting on, target "_blank" or "blank" becomes "_self", quoted or not, and other
    // targets are kept. With it off, "_blank" stays. An anchor without href and an in-page "#top"
    // are untouched. Only the href value changes, not the same text in title. Anchor rows never
    // collect addresses.
    void linksBecomeAbsoluteAndOpenInPlace_data()
    {
        QTest::addColumn<bool>("targets");
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blank becomes self") << true << QByteArray("<a href=\"p.htm\" target=\"_blank\">x</a>")
            << QByteArray("<a href=\"http://www.example.com/news/today/p.htm\" target=\"_self\">x</a>");
        QTest::newRow("target before href") << true << QByteArray("<A TARGET=blank HREF=../p.htm>x</A>")
            << QByteArray("<A TARGET=_self HREF=http://www.example.com/news/p.htm>x</A>");
        QTest::newRow("other target kept") << true << QByteArray("<a href=\"p.htm\" target=\"main\">")
            << QByteArray("<a href=\"http://www.example.com/news/today/p.htm\" target=\"main\">");
        QTest::newRow("rewriting off") << false << QByteArray("<a href=\"p.htm\" target=\"_blank\">")
            << QByteArray("<a href=\"http://www.example.com/news/today/p.htm\" target=\"_blank\">");
        QTest::newRow("anchor without href") << true << QByteArray("<a name=\"top\">")
            << QByteArray("<a name=\"top\">");
        QTest::newRow("in-page anchor kept") << true << QByteArray("<a href=\"#top\">")
            << QByteArray("<a href=\"#top\">");
        QTest::newRow("only the value changes") << false << QByteArray("<a title=\"p.htm\" href=\"p.htm\">")
            << QByteArray("<a title=\"p.htm\" href=\"http://www.example.com/news/today/p.htm\">");
    }
    void linksBecomeAbsoluteAndOpenInPlace()
    {
        QFETCH(bool, targets);
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, expected);
        const Parsed r = parse(table({LinkRow}), html, targets);
        QCOMPARE(r.html, expected);
        QVERIFY(r.urls.isEmpty());
    }

    void wildcardRowFindsAttributesInsideTags()
    {
        // Only attributes inside tags count: the prose, "background:red" in a style and the spaced
        // "BACKGROUND = x" are left alone. The quoted "my bg.gif" is encoded to %20 in the address
        // but keeps its space in the name, and the unquoted repeat of bg.gif reuses the first
        // name.
        const QByteArray html("<p>background= is a word</p><td background=\"bg.gif\" style=\"background:red\">"
                              "<table BACKGROUND = x><body background='my bg.gif'><div background=bg.gif>");
        const Parsed r = parse(table({BackgroundRow}), html);
        QCOMPARE(r.urls, QStringList({QStringLiteral("http://www.example.com/news/today/bg.gif"),
                                      QStringLiteral("http://www.example.com/news/today/my%20bg.gif")}));
        QCOMPARE(r.names, QStringList({QStringLiteral("temp.files\\bg.gif"), QStringLiteral("temp.files\\my bg.gif")}));
        QCOMPARE(r.html, QByteArray("<p>background= is a word</p><td background=\"temp.files\\bg.gif\" style=\"background:red\">"
                                    "<table BACKGROUND = x><body background='temp.files\\my bg.gif'>"
                                    "<div background=temp.files\\bg.gif>"));
    }

    void attributeIsFoundByItsNameNotInsideValues()
    {
        // The word "src" inside the alt value is not taken for the attribute.
        const Parsed r = parse(table({ImgRow}), "<img alt=\"the src\" src=\"x.gif\">");
        QCOMPARE(r.urls, QStringList{QStringLiteral("http://www.example.com/news/today/x.gif")});
        QCOMPARE(r.html, QByteArray("<img alt=\"the src\" src=\"temp.files\\x.gif\">"));
    }

    void unclosedTagIsLeftAlone()
    {
        // The last tag has no closing '>', so it is neither collected nor rewritten.
        const Parsed r = parse(table({ImgRow}), "<img src=\"a.gif\"> text <img src=\"b.gif\"");
        QCOMPARE(r.urls.size(), 1);
        QCOMPARE(r.html, QByteArray("<img src=\"temp.files\\a.gif\"> text <img src=\"b.gif\""));
    }

    void onlyWebAddressesAreCollected()
    {
        // data:, file: and about: values are skipped, so only the web address gets an entry and a
        // name.
        const QByteArray html("<img src=\"data:image/png;base64,AAAA\"><img src=\"file:///etc/passwd\">"
                              "<iframe src=\"about:blank\"><img src=\"a.gif?x=1&amp;y=2\">");
        const Parsed r = parse(table({ImgRow, IframeRow}), html);
        QCOMPARE(r.urls, QStringList{QStringLiteral("http://www.example.com/news/today/a.gif?x=1&y=2")});
        QCOMPARE(r.names, QStringList{QStringLiteral("temp.files\\a.gif_x=1_y=2")});
    }

    void framePagesGetTheirOwnPrefix()
    {
        // The page here is the frame's own address, so a.gif resolves against its directory. The
        // prefix comes from the local name's file part, "frame.asp_id=2", plus ".files", not from
        // the folder it sits in.
        const Parsed r = parse(table({ImgRow}), "<img src=\"a.gif\">", false,
                               QStringLiteral("http://h.example/f/frame.asp?id=2"),
                               QStringLiteral("temp.files\\frame.asp_id=2.htm"));
        QCOMPARE(r.names, QStringList{QStringLiteral("frame.asp_id=2.files\\a.gif")});
        QCOMPARE(r.urls, QStringList{QStringLiteral("http://h.example/f/a.gif")});
    }

    // The shipped table: requisites by what they are (a <link> by its rel), srcset candidates,
    // style sheets in the page, and local names a browser takes for their kind.
    void shippedTableCoversThePage()
    {
        test::TestHome home;
        QString error;
        // The table is read from the program's xml folder, and an empty error means it loaded.
        const ParseCommandTable t = ParseCommandTable::load(Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml")), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QByteArray html(
            "<html><head><link rel=\"stylesheet\" href=\"s.css?2022.1\"><link rel=\"next\" href=\"next.htm\">"
            "<link rel=\"Shortcut Icon\" href=\"fav.ico\"><link rel=\"search\" href=\"search.htm\">"
            "<script src=\"j.js?v=3\"></script><style>@import \"imp.css\"; body{background:url(bg2.png)}</style></head>"
            "<body background=\"bg.jpg\" style=\"background:url('st.png')\"><frameset><frame src=\"left.htm\"></frameset>"
            "<iframe src=\"ad.asp?id=1\"></iframe><img src=\"p.png\" srcset=\"p1.png 1x, p,2.png 2x\">"
            "<picture><source srcset=\"w.webp\"></picture><a href=\"next.htm\" target=\"_blank\">n</a>"
            "</body></html>");
        // Target rewriting is on, so the anchor's _blank must come back as _self.
        const Parsed r = parse(t, html, true);
        QCOMPARE(r.code, 0);
        QStringList pairs;
        for (int i = 0; i < r.names.size(); ++i)
            pairs << r.names[i] + QLatin1Char('=') + r.types[i];
        // Sorting makes the comparison independent of the order in which rows found the resources.
        pairs.sort();
        // A sheet gets ".css" and a script ".js" after the query part, each srcset candidate gets
        // its own entry, and resources found in style text are collected too.
        QCOMPARE(pairs, QStringList({QStringLiteral("temp.files\\ad.asp_id=1.htm=html"), QStringLiteral("temp.files\\bg.jpg=image"),
                                     QStringLiteral("temp.files\\bg2.png=image"), QStringLiteral("temp.files\\fav.ico=image"),
                                     QStringLiteral("temp.files\\imp.css=css"), QStringLiteral("temp.files\\j.js_v=3.js=script"),
                                     QStringLiteral("temp.files\\left.htm=html"), QStringLiteral("temp.files\\p.png=image"),
                                     QStringLiteral("temp.files\\p1.png=image"), QStringLiteral("temp.files\\p_2.png=image"),
                                     QStringLiteral("temp.files\\s.css_2022.1.css=css"), QStringLiteral("temp.files\\st.png=image"),
                                     QStringLiteral("temp.files\\w.webp=image")}));
        // The candidate "p,2.png" stays whole in the address, so the split is not at every comma;
        // its name turns the comma into '_'.
        QVERIFY(r.urls.contains(QStringLiteral("http://www.example.com/news/today/p,2.png")));
        // rel="next" and rel="search" links are only made absolute, never stored.
        QVERIFY(!r.urls.contains(QStringLiteral("http://www.example.com/news/today/next.htm")));
        // Inside CSS, references are rewritten as url(...) with '/' as the separator, and @import
        // "imp.css" becomes url(temp.files/imp.css).
        for (const char *rewritten : {"<a href=\"http://www.example.com/news/today/next.htm\" target=\"_self\">",
                                      "<link rel=\"next\" href=\"http://www.example.com/news/today/next.htm\">",
                                      "<link rel=\"search\" href=\"http://www.example.com/news/today/search.htm\">",
                                      "<link rel=\"stylesheet\" href=\"temp.files\\s.css_2022.1.css\">",
                                      "srcset=\"temp.files\\p1.png 1x, temp.files\\p_2.png 2x\"",
                                      "<source srcset=\"temp.files\\w.webp\">",
                                      "<style>@import url(temp.files/imp.css); body{background:url(temp.files/bg2.png)}</style>",
                                      "style=\"background:url(temp.files/st.png)\""})
            QVERIFY2(r.html.contains(rewritten), rewritten);
    }

    void styleSheetReferences_data()
    {
        QTest::addColumn<QByteArray>("css");
        QTest::addColumn<QStringList>("found");   // address, and "@" in front for an import
        // An import is marked by putting '@' in front of its address, so one list compares both
        // kinds.
        auto row = [](const char *name, const char *css, QStringList found) { QTest::newRow(name) << QByteArray(css) << found; };
        row("import string", "@import \"a.css\";", {QStringLiteral("@a.css")});
        row("import url with media", "@IMPORT url(b.css) screen; p{}", {QStringLiteral("@b.css")});
        row("quoted with blanks", "body{background:url( 'p q.png' )}", {QStringLiteral("p q.png")});
        row("font sources", "src:url(\"f.woff2\") format(\"woff2\"),URL(f.ttf)", {QStringLiteral("f.woff2"), QStringLiteral("f.ttf")});
        // CSS escapes are decoded in the address: "\28 " and "\29" give parentheses, and "\'" a
        // quote.
        row("escapes", "a{b:url(e\\28 1\\29.png)} c{d:url('g\\'h.png')}", {QStringLiteral("e(1).png"), QStringLiteral("g'h.png")});
        // data: addresses and "#" fragments are not references, and neither is anything inside
        // comments or strings, except the string right after @import.
        row("data and fragments left alone", "a{b:url(data:image/png;base64,AA==);c:url(#f)}", {});
        row("comments and strings name nothing", "/* url(c.png) */ a{content:\"url(d.png)\"}", {});
        row("not a url function", "a{b:myurl(x.png)}", {});
        row("import only right after @import", "@import \"i.css\"; a{content:\"x.css\"}", {QStringLiteral("@i.css")});
        // An unclosed url( is read to the end of the text.
        row("unclosed", "a{b:url(u.png", {QStringLiteral("u.png")});
    }
    void styleSheetReferences()
    {
        QFETCH(QByteArray, css);
        QFETCH(QStringList, found);
        QStringList got;
        for (const css::Reference &r : css::references(css)) {
            got << (r.import ? QStringLiteral("@") : QString()) + QString::fromUtf8(r.address);
            // Each reference also carries a byte range in the sheet, and that range must lie
            // within it.
            QVERIFY(r.begin < r.end && r.end <= css.size());
        }
        QCOMPARE(got, found);
    }

    // A fetched sheet names what it needs relative to its own address, beside itself, under names
    // made from those addresses alone: every page that stores the sheet finds the same files.
    void fetchedStyleSheetIsRewrittenBesideItself()
    {
        // The two "a b.png" references resolve to different addresses, /css/img/ and /img/, so
        // they get different names.
        const QByteArray sheet("@import '../base.css?v=1';\n.x{background:url(img/a b.png)} .y{background:url(/img/a%20b.png)}"
                               " .z{src:url(f.woff2#x)}");
        const QString url = QStringLiteral("http://h.example/css/site.css?v=2");
        QStringList names;
        // The same sheet is stored at two different local paths, and both must yield identical
        // names.
        for (const QString &local : {QStringLiteral("temp.files\\site.css_v=2.css"), QStringLiteral("temp.files\\f.files\\s(1).css")}) {
            // An empty table is enough, because parseStyleSheet reads references from the sheet
            // itself.
            THtmlParser p(url, ParseCommandTable(), local, sheet);
            QCOMPARE(p.parseStyleSheet(), 0);
            // Each reference resolves against the sheet's own address; the woff2 keeps its "#x"
            // and, like the pictures, is typed image.
            QCOMPARE(p.resourceUrls(), QStringList({QStringLiteral("http://h.example/base.css?v=1"),
                                                    QStringLiteral("http://h.example/css/img/a%20b.png"),
                                                    QStringLiteral("http://h.example/img/a%20b.png"),
                                                    QStringLiteral("http://h.example/css/f.woff2#x")}));
            QCOMPARE(p.resourceTypes(), QStringList({QStringLiteral("css"), QStringLiteral("image"), QStringLiteral("image"),
                                                     QStringLiteral("image")}));
            if (names.isEmpty())
                names = p.localNames();
            QCOMPARE(p.localNames(), names);
            QString expected = QString::fromUtf8(sheet);
            // The quoted import is rewritten as url(name) while everything else in the sheet stays
            // as written.
            expected.replace(QLatin1String("'../base.css?v=1'"), QStringLiteral("url(%1)").arg(names[0]))
                .replace(QLatin1String("url(img/a b.png)"), QStringLiteral("url(%1)").arg(names[1]))
                .replace(QLatin1String("url(/img/a%20b.png)"), QStringLiteral("url(%1)").arg(names[2]))
                .replace(QLatin1String("url(f.woff2#x)"), QStringLiteral("url(%1)").arg(names[3]));
            QCOMPARE(QString::fromUtf8(p.resultHtml()), expected);
        }
        // A name is a stem from the address's file name ("a%20b" becomes "a_20b"), '_', eight hex
        // digits and the extension, so the two a_20b names differ only in their digits.
        static const QRegularExpression shape(QStringLiteral("^(base|a_20b|f)_[0-9a-f]{8}\\.(css|png|woff2)$"));
        for (const QString &n : names)
            QVERIFY2(shape.match(n).hasMatch(), qPrintable(n));
        QVERIFY(names[1] != names[2]);
        QVERIFY(names[0].endsWith(QLatin1String(".css")));
    }

    void documentTitleFollowsTheDeclaredCharacterSet_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("title");
        // The title is trimmed and references such as "&amp;" are decoded.
        QTest::newRow("utf-8") << QByteArray("<html><head><title> Python &amp; 文档\n</title>") << QStringLiteral("Python & 文档");
        QTest::newRow("gb2312 declared") << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><TITLE>\xD6\xD0\xCE\xC4</TITLE>")
                                         << QStringLiteral("中文");
        // With no declared character set, these bytes still come out as the same characters as the
        // declared gb2312 row.
        QTest::newRow("undeclared gbk") << QByteArray("<title>\xD6\xD0\xCE\xC4</title>") << QStringLiteral("中文");
        // A missing title and a blank one both give an empty string.
        QTest::newRow("none") << QByteArray("<p>no title</p>") << QString();
        QTest::newRow("empty") << QByteArray("<title> </title>") << QString();
    }
    void documentTitleFollowsTheDeclaredCharacterSet()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, title);
        QCOMPARE(html::documentTitle(page), title);
    }

    void rowConditionsAreRead()
    {
        QString why;
        // The when condition is kept in lower case.
        const ParseCommandTable t = ParseCommandTable::fromXml(
            "<HtmlParseCmd><Row tag=\"link\" param=\"href\" type=\"css\" cmd=\"rs\" when=\"REL:Stylesheet\"/></HtmlParseCmd>", &why);
        QVERIFY(why.isEmpty());
        QCOMPARE(t.rows().first().when, QByteArray("rel:stylesheet"));
        // A condition without a colon is rejected: the table comes back empty and the reason is
        // set.
        QVERIFY(ParseCommandTable::fromXml("<HtmlParseCmd><Row tag=\"link\" param=\"href\" when=\"stylesheet\"/></HtmlParseCmd>", &why).isEmpty());
        QVERIFY(!why.isEmpty());
    }

    // A good row's tag is trimmed and lowercased to "img". Malformed XML, a wrong root, an empty
    // document or a single row without a tag all give no rows and an error.
    void tableFileErrorsAreReported_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("error");
        QTest::newRow("good") << QByteArray("<HtmlParseCmd><Row tag=\" IMG \" param=\"SRC\" type=\"image\" cmd=\"rs\"/></HtmlParseCmd>") << 1 << false;
        QTest::newRow("malformed") << QByteArray("<HtmlParseCmd><Row tag=\"img\"") << 0 << true;
        QTest::newRow("wrong root") << QByteArray("<Other/>") << 0 << true;
        QTest::newRow("row without tag") << QByteArray("<HtmlParseCmd><Row param=\"src\"/></HtmlParseCmd>") << 0 << true;
        QTest::newRow("empty") << QByteArray("") << 0 << true;
    }
    void tableFileErrorsAreReported()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, rows);
        QFETCH(bool, error);
        QString why;
        const ParseCommandTable t = ParseCommandTable::fromXml(xml, &why);
        QCOMPARE(t.rows().size(), rows);
        QCOMPARE(!why.isEmpty(), error);
        if (rows)
            QCOMPARE(t.rows().first().tag, QByteArray("img"));
    }

    void missingTableFileIsAnError()
    {
        test::TestHome home;
        QString why;
        // A file that does not exist gives an empty table, and the reason names the file.
        QVERIFY(ParseCommandTable::load(home.file(QStringLiteral("none.xml")), &why).isEmpty());
        QVERIFY(why.contains(QLatin1String("none.xml")));
    }
};

QTEST_GUILESS_MAIN(TestCaptureParser)
#include "tst_capture_parser.moc"
