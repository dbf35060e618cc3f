// Link resolution: the links a selection dragged out of a browser carries.
#include "capture/ResolveLink.h"

#include <QtTest>

using namespace kestrum;

namespace {

// Builds clipboard text in the HTML clipboard layout: header lines, then a whole document with the
// selection between the StartFragment and EndFragment markers; the StartHTML and EndHTML values
// are the same constants in every row, whatever the length of the text.
QString clip(const QString &source, const QString &head, const QString &selection, const QString &after = {})
{
    QString s = QStringLiteral("Version:0.9\r\nStartHTML:00000097\r\nEndHTML:00000300\r\n");
    // An empty source leaves out the SourceURL line entirely, which the "no source, no base" row
    // uses to show relative hrefs coming back unresolved.
    if (!source.isEmpty())
        s += QStringLiteral("SourceURL:") + source + QStringLiteral("\r\n");
    // The after text lands past the EndFragment marker, so the "outside the markers" row can show
    // that links there are not reported.
    return s + QStringLiteral("<html><head>") + head + QStringLiteral("</head><body>\r\n<!--StartFragment-->")
        + selection + QStringLiteral("<!--EndFragment-->\r\n") + after + QStringLiteral("</body></html>");
}

} // namespace

class TestCaptureResolve : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Titles and addresses are parallel lists, title i going with address i; anchors come before
    // areas, so in "area alt before coords" Z is first although its anchor follows the map.
    void resolvesAnchorsThenAreas_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("addresses");
        const QString src = QStringLiteral("http://www.example.com/news/index.htm");
        // Against .../news/index.htm, a1.htm becomes .../news/a1.htm while the rooted /b.htm keeps
        // only the host; inner tags drop out of the title, so "<b>Second</b> story" reads "Second
        // story".
        QTest::newRow("relative and rooted")
            << clip(src, {}, QStringLiteral("<a href=\"a1.htm\">First</a> <a href=\"/b.htm\"><b>Second</b> story</a>"))
            << QStringList{QStringLiteral("First"), QStringLiteral("Second story")}
            << QStringList{QStringLiteral("http://www.example.com/news/a1.htm"), QStringLiteral("http://www.example.com/b.htm")};
        QTest::newRow("absolute unchanged")
            << clip(src, {}, QStringLiteral("<A HREF=\"https://other.example/x?y=1\">X</A>"))
            << QStringList{QStringLiteral("X")} << QStringList{QStringLiteral("https://other.example/x?y=1")};
        QTest::newRow("no source, no base")
            << clip({}, {}, QStringLiteral("<a href=\"a1.htm\">A</a>"))
            << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("a1.htm")};
        // The base href is unquoted and the second anchor uses single quotes; both still resolve
        // under the base rather than the SourceURL.
        QTest::newRow("base wins over source")
            << clip(src, QStringLiteral("<base href=http://cdn.example/d/>"), QStringLiteral("<a href=\"p.htm\">P</a><a href='q.htm'>Q</a>"))
            << QStringList{QStringLiteral("P"), QStringLiteral("Q")}
            << QStringList{QStringLiteral("http://cdn.example/d/p.htm"), QStringLiteral("http://cdn.example/d/q.htm")};
        // A blank inside a quoted href becomes %20, and an unquoted value ends at the blank, so
        // title=x and target=_top stay out of the addresses.
        QTest::newRow("quoted value with a blank")
            << clip(src, {}, QStringLiteral("<a href=\"my page.htm\" title=x>M</a><a href=plain.htm target=_top>N</a>"))
            << QStringList{QStringLiteral("M"), QStringLiteral("N")}
            << QStringList{QStringLiteral("http://www.example.com/news/my%20page.htm"), QStringLiteral("http://www.example.com/news/plain.htm")};
        // An area without alt still gives its address, paired with a null title.
        QTest::newRow("area alt before coords")
            << clip(src, {}, QStringLiteral("<map><area alt=\"North\" coords=\"0,0,5,5\" href=\"n.htm\"><area href=\"s.htm\" shape=rect></map>"
                                            "<a href=\"z.htm\">Z</a>"))
            << QStringList{QStringLiteral("Z"), QStringLiteral("North"), QString()}
            << QStringList{QStringLiteral("http://www.example.com/news/z.htm"), QStringLiteral("http://www.example.com/news/n.htm"),
                           QStringLiteral("http://www.example.com/news/s.htm")};
        QTest::newRow("outside the markers")
            << clip(src, {}, QStringLiteral("<a href=\"in.htm\">In</a>"), QStringLiteral("<a href=\"out.htm\">Out</a>"))
            << QStringList{QStringLiteral("In")} << QStringList{QStringLiteral("http://www.example.com/news/in.htm")};
        QTest::newRow("line break after the tag name")
            << clip(src, {}, QStringLiteral("<a\nhref=\"lf.htm\">LF</a>"))
            << QStringList{QStringLiteral("LF")} << QStringList{QStringLiteral("http://www.example.com/news/lf.htm")};
        // Entities in the title are decoded: &amp; gives "&" and &nbsp; a plain space.
        QTest::newRow("named anchors and abbr are not links")
            << clip(src, {}, QStringLiteral("<a name=\"top\">Top</a><abbr>x</abbr><a href=\"r.htm\">R&amp;D&nbsp;news</a>"))
            << QStringList{QStringLiteral("R&D news")} << QStringList{QStringLiteral("http://www.example.com/news/r.htm")};
        QTest::newRow("chinese title")
            << clip(src, {}, QStringLiteral("<a href=\"c.htm\">今日 <i>新闻</i></a>"))
            << QStringList{QStringLiteral("今日 新闻")} << QStringList{QStringLiteral("http://www.example.com/news/c.htm")};
        // The unclosed first anchor's title stops where the next anchor opens, and "One " comes
        // back trimmed to "One".
        QTest::newRow("unclosed anchor ends at the next")
            << clip(src, {}, QStringLiteral("<a href=\"1.htm\">One <a href=\"2.htm\">Two</a> after"))
            << QStringList{QStringLiteral("One"), QStringLiteral("Two")}
            << QStringList{QStringLiteral("http://www.example.com/news/1.htm"), QStringLiteral("http://www.example.com/news/2.htm")};
        // Area tags with no closing ">" are still split at the next "<area".
        QTest::newRow("area without its end")
            << clip(src, {}, QStringLiteral("<area href=a.htm alt=A <area href=b.htm alt=B"))
            << QStringList{QStringLiteral("A"), QStringLiteral("B")}
            << QStringList{QStringLiteral("http://www.example.com/news/a.htm"), QStringLiteral("http://www.example.com/news/b.htm")};
    }
    void resolvesAnchorsThenAreas()
    {
        QFETCH(QString, fragment);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, addresses);
        const TResolveLink r(fragment);
        QCOMPARE(r.titles(), titles);
        QCOMPARE(r.addresses(), addresses);
    }

    // What a drop can carry: tens of thousands of unclosed anchors, stray "<" and "&", read in
    // one pass with titles of bounded length.
    void hostileFragmentsStayLinear()
    {
        // Forty thousand anchors that are never closed; each title "x " is cut at the next anchor
        // and trimmed to "x".
        const QString anchors = QStringLiteral("<a href=\"p.htm\">x ").repeated(40000);
        const TResolveLink many(anchors);
        QCOMPARE(many.count(), 40000);
        QCOMPARE(many.titles().last(), QStringLiteral("x"));

        // Two hundred thousand "<&" pairs inside one anchor: the "<" are dropped, leaving a title
        // of "&" characters capped at 1000.
        const TResolveLink stray(QStringLiteral("<a href=p.htm>") + QStringLiteral("<&").repeated(200000) + QStringLiteral("</a>"));
        QCOMPARE(stray.count(), 1);
        QCOMPARE(stray.titles().first().size(), 1000);
        QVERIFY(stray.titles().first().startsWith(QStringLiteral("&&&")));
    }

    void readsHeaderValues()
    {
        // A fragment with no header reports "UNKNOWN" as its source and "NONE" as its base.
        const TResolveLink none(QStringLiteral("<a href=x>x</a>"));
        QCOMPARE(none.sourceUrl(), QStringLiteral("UNKNOWN"));
        QCOMPARE(none.baseUrl(), QStringLiteral("NONE"));
        QVERIFY(!none.baseFound());
        const TResolveLink lf(QStringLiteral("SourceURL:http://h.example/a/b.htm\n<base href=\"../c/\"><a href=x>x</a>"));
        QCOMPARE(lf.sourceUrl(), QStringLiteral("http://h.example/a/b.htm"));
        QCOMPARE(lf.baseUrl(), QStringLiteral("http://h.example/c/"));
        QCOMPARE(lf.addresses(), QStringList{QStringLiteral("http://h.example/c/x")});
    }
};

QTEST_GUILESS_MAIN(TestCaptureResolve)
#include "tst_capture_resolve.moc"
