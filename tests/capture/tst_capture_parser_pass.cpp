// The parser's single pass against the plain row-by-row passes: the same rewritten page, the same
// resources, local names and types, in the same order, on generated tag soup and on real pages.
#include "TestHome.h"
#include "capture/parser/HtmlParser.h"
#include "core/Paths.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QtTest>

using namespace kestrum;

namespace {

// Every generated page is parsed as if it were fetched from this address, so the soup's relative,
// rooted and "../" addresses all have a base to resolve against.
const QString Page = QStringLiteral("http://www.example.com/news/today/index.htm");

// Loads the command table shipped with the program. A load error ends the whole run through
// qFatal, so no case is left comparing two passes over an empty table.
ParseCommandTable shippedTable()
{
    QString error;
    const ParseCommandTable t = ParseCommandTable::load(Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml")), &error);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return t;
}

// Tag soup: tags in mixed case, quoted and unquoted values, blanks around "=", comments and
// scripts holding tags, "<" and ">" in text, style elements and attributes, srcset lists, base
// tags, links whose rel decides what they are, repeated and clashing file names.
class Soup
{
public:
    // A fixed seed makes each data row build the same page on every run, so a failing seed can be
    // replayed as it stands.
    explicit Soup(quint32 seed) : m_random(seed) {}

    // Builds the head, then `elements` random pieces. On average one page in eight also ends with
    // an img tag that is never closed.
    QByteArray page(int elements)
    {
        QByteArray out("<html><head><title>Soup</title>");
        for (int i = 0; i < elements; ++i)
            out += element();
        if (pick(8) == 0)
            out += "<img src=\"tail.gif\"";   // a tag that never closes
        return out;
    }

private:
    // Returns 0 to n-1 from the seeded generator, so every choice below depends only on the seed.
    int pick(int n) { return int(m_random.bounded(n)); }
    // Picks one of the listed strings, each with equal chance.
    QByteArray any(std::initializer_list<const char *> list) { return QByteArray(list.begin()[pick(int(list.size()))]); }

    // Upper-cases each character with a chance of one in four, so "script" can become "sCRipt".
    // Characters that are not letters pass through toupper unchanged.
    QByteArray mixCase(QByteArray name)
    {
        for (char &c : name) {
            if (pick(4) == 0)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        return name;
    }

    QByteArray address()
    {
        return any({"a.gif", "/x/a.gif", "../y/a.gif", "/x/A.GIF", "b.png?v=2&amp;w=3", "my bg.gif", "sub/dir/",
                    "http://cdn.example/c.png", "//cdn.example/d.js", "#top", "data:image/png;base64,AAAA",
                    "p,2.png", "page.htm", "s.css?2022.1", "frame.asp?id=2", "a(1).gif", "  spaced.gif  "});
    }

    // Chooses one of four spellings with equal chance. The unquoted form drops blanks instead of
    // quoting, so "my bg.gif" becomes "mybg.gif". The last form keeps blanks inside the quotes, as
    // in "\" a.gif \"".
    QByteArray value(const QByteArray &text)
    {
        switch (pick(4)) {
        case 0: return '"' + text + '"';
        case 1: return '\'' + text + '\'';
        case 2: return QByteArray(text).replace(' ', "");   // unquoted
        default: return "\" " + text + " \"";
        }
    }

    QByteArray attribute(const char *name, const QByteArray &text)
    {
        // One attribute in five gets blanks around the equals sign.
        const QByteArray eq = pick(5) == 0 ? " = " : "=";
        return ' ' + mixCase(name) + eq + value(text);
    }

    QByteArray styleText()
    {
        return any({"background:url(bg.png)", "background: url('q.png') no-repeat", "color:red",
                    "@import \"imp.css\"; body{background:url(a.gif)}", "font-face{src:url(f.woff2)}",
                    "background:url(data:image/png;base64,AA)", "x{background-image:url( \"my bg.gif\" )}"});
    }

    // pick(20) yields 0 to 19, and 19 falls to the default, an ordinary img. Cases 0 to 2 hide
    // tags in text, comments and scripts. Case 13 uses a tag whose name only starts with "img" and
    // puts "background=" in plain text.
    QByteArray element()
    {
        switch (pick(20)) {
        case 0: return " some text < with a less-than and > a greater-than ";
        case 1: return "<!-- <img src=\"c1.gif\"> <a href=x.htm> -->";
        case 2: return "<script>if (a<b) document.write(\"<img src='s.gif'>\");</script>";
        case 3: return '<' + mixCase("script") + attribute("src", any({"app.js", "/js/app.js?v=3", "app"})) + "></script>";
        case 4: return '<' + mixCase("style") + '>' + styleText() + (pick(3) == 0 ? "<!-- x{background:url(c.png)} -->" : "") + "</style>";
        case 5: return '<' + mixCase("link") + attribute("rel", any({"stylesheet", "Shortcut Icon", "next", "search", "apple-touch-icon"}))
                       + attribute("href", address()) + '>';
        case 6: return "<img" + attribute("srcset", address().trimmed() + " 1x, " + address().trimmed() + " 2x") + attribute("src", address()) + '>';
        case 7: return '<' + mixCase("source") + attribute("srcset", "w.webp 480w, " + address().trimmed()) + '>';
        case 8: return '<' + mixCase("a") + attribute("href", address()) + (pick(2) ? attribute("target", any({"_blank", "blank", "main"})) : "") + ">link</a>";
        case 9: return "<A" + attribute("target", "_blank") + attribute("HREF", address()) + attribute("style", styleText()) + ">x</A>";
        case 10: return '<' + mixCase("td") + attribute("background", address()) + (pick(2) ? attribute("style", styleText()) : "") + ">cell</td>";
        case 11: return '<' + mixCase(any({"frame", "iframe", "embed", "input"})) + attribute("src", address()) + '>';
        case 12: return "<img alt=\"the src\"" + attribute("src", address()) + '>';
        case 13: return "<imgx src=\"no.gif\"><p>background= is a word</p>";
        // A base tag comes from only one draw in four of this case; otherwise the case writes a
        // br. The empty choice writes href="".
        case 14: return pick(4) == 0 ? "<base href=\"" + any({"http://cdn.example/pics/", "/static/", ""}) + "\">" : QByteArray("<br>");
        case 15: return '<' + mixCase("area") + attribute("href", address()) + '>';
        case 16: return "<div" + attribute("style", styleText()) + "><span>text</span></div>";
        case 17: return '<' + mixCase("body") + attribute("background", address()) + '>';
        case 18: return "<p>plain paragraph with words &amp; more words</p>\n";
        default: return '<' + mixCase("img") + attribute("src", address()) + " width=10>";
        }
    }

    QRandomGenerator m_random;
};

// Holds everything the single pass and the row-by-row passes must agree on.
struct Outcome
{
    int code;
    QByteArray html;
    QStringList urls, names, types;
};

// Both passes get the same page, address, local file name "temp.tmp" and target rewriting, so any
// difference comes from the pass alone.
Outcome run(const ParseCommandTable &table, const QByteArray &html, const QString &page, bool singlePass)
{
    THtmlParser p(page, table, QStringLiteral("temp.tmp"), html);
    p.setTargetRewriting(true);
    const int code = singlePass ? p.parse() : p.parseRowByRow();
    return {code, p.resultHtml(), p.resourceUrls(), p.localNames(), p.resourceTypes()};
}

// Compares, naming the page and showing where the pages first differ.
bool sameOutcome(const ParseCommandTable &table, const QByteArray &html, const QString &page, QString *why)
{
    const Outcome one = run(table, html, page, true);
    const Outcome rows = run(table, html, page, false);
    if (one.html != rows.html) {
        // Finds the first differing byte. If one page is a prefix of the other, `at` stops at the
        // shorter length. The excerpts start up to 80 bytes before that point and span 200 bytes.
        qsizetype at = 0;
        while (at < one.html.size() && at < rows.html.size() && one.html[at] == rows.html[at])
            ++at;
        *why = QStringLiteral("pages differ at %1:\n one pass: %2\n row by row: %3")
                   .arg(at)
                   .arg(QString::fromUtf8(one.html.mid(std::max<qsizetype>(0, at - 80), 200)),
                        QString::fromUtf8(rows.html.mid(std::max<qsizetype>(0, at - 80), 200)));
        return false;
    }
    // The return code and the three lists are checked only after the pages agree. The message
    // shows only the local names.
    if (one.code != rows.code || one.urls != rows.urls || one.names != rows.names || one.types != rows.types) {
        *why = QStringLiteral("lists differ:\n one pass: %1\n row by row: %2")
                   .arg(one.names.join(QLatin1Char(' ')), rows.names.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

} // namespace

class TestCaptureParserPass : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One TestHome is built before the first test and lives as long as the test object.
    void initTestCase() { m_home.emplace(); }

    // Three orders times 40 seeds give 120 rows.
    void generatedPagesMatch_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<quint32>("seed");
        for (const char *order : {"shipped", "reversed", "style rows first"}) {
            for (quint32 seed = 1; seed <= 40; ++seed)
                QTest::addRow("%s %u", order, seed) << QString::fromLatin1(order) << seed;
        }
    }
    void generatedPagesMatch()
    {
        QFETCH(QString, order);
        QFETCH(quint32, seed);
        // "reversed" flips the table. Any other order, here "style rows first", moves the rows
        // whose cmd is "css" to the front and keeps the relative order inside each group.
        // Agreement is thus checked under three orders of the same rows.
        QList<ParseCommand> rows = shippedTable().rows();
        if (order == QLatin1String("reversed"))
            std::reverse(rows.begin(), rows.end());
        else if (order != QLatin1String("shipped"))
            std::stable_partition(rows.begin(), rows.end(), [](const ParseCommand &r) { return r.cmd == "css"; });
        Soup soup(seed);
        // 150 random pieces per page.
        const QByteArray html = soup.page(150);
        QString why;
        QVERIFY2(sameOutcome(ParseCommandTable(rows), html, Page, &why), qPrintable(why));
    }

    // Real pages with their own style, script and navigation tags.
    void documentationPagesMatch()
    {
        const QString root = QStringLiteral("/usr/share/doc/python3.11/html");
        if (!QFileInfo::exists(root))
            QSKIP("the python3.11-doc pages are not installed");
        const ParseCommandTable table = shippedTable();
        int pages = 0;
        for (QDirIterator it(root, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString address = QStringLiteral("https://docs.python.org/3.11/") + path.mid(root.size() + 1);
            QString why;
            QVERIFY2(sameOutcome(table, file.readAll(), address, &why), qPrintable(path + QLatin1String(": ") + why));
            ++pages;
        }
        // Requires more than 100 pages, so a nearly empty document directory cannot pass
        // unnoticed.
        QVERIFY(pages > 100);
    }

private:
    std::optional<test::TestHome> m_home;
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCaptureParserPass)
#include "tst_capture_parser_pass.moc"
