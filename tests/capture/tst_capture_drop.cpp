// Drag payloads as Firefox and Chromium put them on a Linux drag, read into a selection or
// addresses, and a whole drop turned into capture tasks.
#include "../store/CabinetFixture.h"
#include "capture/CaptureRequests.h"
#include "capture/DownloadTask.h"
#include "capture/DropPayload.h"
#include "capture/TaskList.h"
#include "capture/parser/UrlCombine.h"

#include <QtTest>

using namespace kestrum;
using Payloads = QHash<QString, QByteArray>;

namespace {

// Tests how raw drag payloads, keyed by MIME type, become a TDropContent through decodeDrop, and
// how captureDrop turns that content into download tasks in a shared TTaskList. The content
// carries an HTML fragment, a list of links, a tooLarge flag and a count of links left out. The
// tests also cover completeAddress, isWebUrl and addressForDisplay. The helpers build UTF-16
// payloads byte by byte and flatten link lists into one string, so each data row compares a single
// value. With bom set, the two bytes FF FE come first; each QChar is then written low byte first,
// so "A" becomes 41 00.
QByteArray utf16le(const QString &s, bool bom = false)
{
    QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Always writes the FE FF mark, then each code unit high byte first, so "A" becomes 00 41.
QByteArray utf16be(const QString &s)
{
    QByteArray out("\xFE\xFF", 2);
    for (QChar c : s) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

QString linkText(const QList<TDroppedLink> &links)
{
    QStringList out;
    for (const TDroppedLink &l : links)
        out << l.address + QLatin1Char('|') + l.title;
    return out.join(QLatin1Char(';'));
}

} // namespace

class TestCaptureDrop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the payloads by MIME type, the fragment expected in the result and the
    // expected links in linkText form.
    void decodesBrowserPayloads_data()
    {
        QTest::addColumn<Payloads>("payloads");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("links");
        // Han characters and an en dash check that titles decode past ASCII in both the UTF-16 and
        // the UTF-8 formats.
        const QString title = QStringLiteral("新闻 – Example");

        // Firefox, a link or the address bar: UTF-16LE pairs, NUL-terminated, no byte-order mark.
        QTest::newRow("firefox x-moz-url") << Payloads{{QStringLiteral("text/x-moz-url"),
                                                        utf16le(QStringLiteral("https://a.example/p?q=1\n") + title + QChar(0))}}
                                           << QString() << QStringLiteral("https://a.example/p?q=1|") + title;
        // Lines alternate address and title, so four lines make two links; with a mark this time,
        // where the first row had none.
        QTest::newRow("firefox two links") << Payloads{{QStringLiteral("text/x-moz-url"),
                                                        utf16le(QStringLiteral("http://a.example/1\nOne\nhttp://a.example/2\nTwo"), true)}}
                                           << QString() << QStringLiteral("http://a.example/1|One;http://a.example/2|Two");
        // Chromium: UTF-8.
        QTest::newRow("chromium netscape url") << Payloads{{QStringLiteral("_NETSCAPE_URL"),
                                                            (QStringLiteral("http://b.example/\n") + title).toUtf8()}}
                                               << QString() << QStringLiteral("http://b.example/|") + title;
        // Lines starting with '#' and blank lines are skipped and entries get empty titles. The
        // file address still decodes here; it is only refused later by captureDrop.
        QTest::newRow("uri-list") << Payloads{{QStringLiteral("text/uri-list"),
                                               "# a comment\r\nhttp://c.example/1\r\n\r\nfile:///etc/passwd\r\n"}}
                                  << QString() << QStringLiteral("http://c.example/1|;file:///etc/passwd|");
        // A lone CR ends a line too: otherwise the second address rides inside the first.
        QTest::newRow("uri-list with CR only") << Payloads{{QStringLiteral("text/uri-list"), "http://c.example/1\rfile:///etc/passwd\r"}}
                                               << QString() << QStringLiteral("http://c.example/1|;file:///etc/passwd|");
        // In _NETSCAPE_URL a lone CR also separates the address from its title.
        QTest::newRow("netscape url with CR only") << Payloads{{QStringLiteral("_NETSCAPE_URL"), "http://b.example/\rB"}}
                                                   << QString() << QStringLiteral("http://b.example/|B");
        // Damaged text reads as far as it goes, and never past a NUL.
        QTest::newRow("odd-length utf-16") << Payloads{{QStringLiteral("text/x-moz-url"), utf16le(QStringLiteral("http://a.example/\nA"), true) + "B"}}
                                           << QString() << QStringLiteral("http://a.example/|A");
        // A payload that is only a mark decodes to nothing, whether it is little-endian
        // (x-moz-url) or big-endian (html). Both results stay empty.
        QTest::newRow("only a byte-order mark") << Payloads{{QStringLiteral("text/x-moz-url"), QByteArray("\xFF\xFE", 2)},
                                                            {QStringLiteral("text/html"), QByteArray("\xFE\xFF", 2)}}
                                                << QString() << QString();
        // The unpaired high surrogate D800 is replaced by U+FFFD, and the text after it is kept.
        QTest::newRow("lone surrogate") << Payloads{{QStringLiteral("text/x-moz-url"),
                                                     utf16le(QStringLiteral("http://a.example/") + QChar(0xD800) + QStringLiteral("x"), true)}}
                                        << QString() << QStringLiteral("http://a.example/") + QChar(0xFFFD) + QStringLiteral("x|");
        // The explicit length of 39 keeps the embedded NULs in the array; reading stops at the
        // first one, so the file address never appears.
        QTest::newRow("utf-8 with NULs at odd offsets") << Payloads{{QStringLiteral("text/uri-list"), QByteArray("http://a.example/\0file:///etc/passwd\0\r\n", 39)}}
                                                        << QString() << QStringLiteral("http://a.example/|");
        // When both are present, x-moz-url is read and uri-list ignored. The hash order of the two
        // entries does not affect this.
        QTest::newRow("x-moz-url before uri-list")
            << Payloads{{QStringLiteral("text/uri-list"), "http://other.example/\r\n"},
                        {QStringLiteral("text/x-moz-url"), utf16le(QStringLiteral("http://a.example/\nA"))}}
            << QString() << QStringLiteral("http://a.example/|A");
        // Plain text counts only when its trimmed whole is one address; the next row's sentence
        // around an address yields nothing.
        QTest::newRow("plain address") << Payloads{{QStringLiteral("text/plain"), " https://d.example/x \n"}}
                                       << QString() << QStringLiteral("https://d.example/x|");
        QTest::newRow("plain prose is not an address") << Payloads{{QStringLiteral("text/plain"), "see http://d.example/ now"}}
                                                       << QString() << QString();

        // Selections: Chromium sends UTF-8 with a meta tag; Firefox UTF-16 without a mark and
        // names the page in text/x-moz-url-priv.
        const QString chromium = QStringLiteral("<meta charset='utf-8'><a href=\"/n/1\">一</a>");
        // Chromium's fragment is passed through unchanged, meta tag included, and yields no links.
        QTest::newRow("chromium html") << Payloads{{QStringLiteral("text/html"), chromium.toUtf8()}} << chromium << QString();
        const QString firefox = QStringLiteral("<a href=\"2.htm\">二</a>");
        // Firefox's page address from x-moz-url-priv is put in front of the fragment as a
        // "SourceURL:" line ending in CRLF.
        QTest::newRow("firefox html with its page")
            << Payloads{{QStringLiteral("text/html"), utf16le(firefox)},
                        {QStringLiteral("text/x-moz-url-priv"), utf16le(QStringLiteral("http://e.example/news/"))}}
            << QStringLiteral("SourceURL:http://e.example/news/\r\n") + firefox << QString();
        // With no page format present, a big-endian fragment is recognized by its mark and decoded
        // without a SourceURL line.
        QTest::newRow("big-endian html") << Payloads{{QStringLiteral("text/html"), utf16be(firefox)}} << firefox << QString();
        // A format that is not read leaves the content empty.
        QTest::newRow("nothing known") << Payloads{{QStringLiteral("image/png"), "\x89PNG"}} << QString() << QString();
    }
    // Every payload in the rows is far below the cap, so tooLarge must stay false throughout.
    void decodesBrowserPayloads()
    {
        QFETCH(Payloads, payloads);
        QFETCH(QString, fragment);
        QFETCH(QString, links);
        const TDropContent drop = decodeDrop(payloads);
        QCOMPARE(drop.fragment, fragment);
        QCOMPARE(linkText(drop.links), links);
        QVERIFY(!drop.tooLarge);
    }

    void completesTypedAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::newRow("no scheme") << QStringLiteral(" example.com/a ") << QStringLiteral("http://example.com/a");
        QTest::newRow("host and port") << QStringLiteral("localhost:8080/a") << QStringLiteral("http://localhost:8080/a");
        QTest::newRow("http in capitals") << QStringLiteral("HTTP://Example.com/") << QStringLiteral("HTTP://Example.com/");
        QTest::newRow("https kept") << QStringLiteral("https://x.example/") << QStringLiteral("https://x.example/");
        QTest::newRow("other scheme kept") << QStringLiteral("javascript:alert(1)") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("empty") << QStringLiteral("  ") << QString();
    }
    void completesTypedAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QCOMPARE(completeAddress(typed), address);
    }

    // Surrounding blanks are ignored, scheme case does not matter, and a non-ASCII path or an
    // inner space is accepted. A CR or NUL inside, a missing host, or any scheme other than http
    // or https makes the address not a web address, even if the text names http further on.
    void judgesWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << QStringLiteral(" http://a.example/p?q=1 ") << true;
        QTest::newRow("https in capitals") << QStringLiteral("HTTPS://A.example") << true;
        QTest::newRow("non-ascii path") << QStringLiteral("http://a.example/新闻 x") << true;
        QTest::newRow("second address after a CR") << QStringLiteral("http://a.example/\rfile:///etc/passwd") << false;
        QTest::newRow("NUL inside") << QStringLiteral("http://a.example/") + QChar(0) + QStringLiteral("x") << false;
        QTest::newRow("no host") << QStringLiteral("http:foo") << false;
        QTest::newRow("scheme only") << QStringLiteral("https://") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript naming http") << QStringLiteral("javascript:'http://a.example/'") << false;
    }
    void judgesWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, web);
        QCOMPARE(isWebUrl(address), web);
    }

    // The whole payload is capped, not each format; and a drag naming more links than a drop
    // takes keeps the first ones and counts the rest.
    void capsPayloadsAndLinks()
    {
        // One format just over kMaxDropBytes marks the drop too large and leaves it empty,
        // although the small _NETSCAPE_URL alone would have decoded.
        TDropContent drop = decodeDrop({{QStringLiteral("text/html"), QByteArray(kMaxDropBytes + 1, 'a')},
                                        {QStringLiteral("_NETSCAPE_URL"), "http://a.example/"}});
        QVERIFY(drop.tooLarge);
        QVERIFY(drop.isEmpty());
        // Each half is under the cap, but together they make kMaxDropBytes + 2 bytes, which is
        // over it.
        const QByteArray half(kMaxDropBytes / 2 + 1, 'a');
        drop = decodeDrop({{QStringLiteral("text/html"), half}, {QStringLiteral("text/plain"), half}});
        QVERIFY(drop.tooLarge);
        // Formats that are not read do not count.
        drop = decodeDrop({{QStringLiteral("image/png"), QByteArray(kMaxDropBytes, 'p')},
                           {QStringLiteral("_NETSCAPE_URL"), "http://a.example/"}});
        // The PNG bytes alone equal the cap, yet the drop is not too large and its one address is
        // read.
        QVERIFY(!drop.tooLarge);
        QCOMPARE(drop.links.size(), 1);

        QByteArray list;
        qsizetype count = 0;
        // The list stops at least 64 bytes under the cap, so size never cuts it; count ends as the
        // number of lines written, which must exceed kMaxDropLinks for the checks below.
        while (list.size() < kMaxDropBytes - 64)
            list += "http://a.example/" + QByteArray::number(count++) + "\r\n";
        drop = decodeDrop({{QStringLiteral("text/uri-list"), list}});
        QVERIFY(!drop.tooLarge);
        // The first kMaxDropLinks links are kept in order, so the last one has index kMaxDropLinks
        // - 1, and linksLeftOut counts every line beyond them.
        QCOMPARE(drop.links.size(), kMaxDropLinks);
        QCOMPARE(drop.links.last().address, QStringLiteral("http://a.example/%1").arg(kMaxDropLinks - 1));
        QCOMPARE(drop.linksLeftOut, count - kMaxDropLinks);
    }

    // Each kind of drop ends in the right tasks: a selection's web links (resolved against its
    // page), addresses named directly, and every other scheme refused by name.
    void dropsBecomeTasks()
    {
        test::CabinetFixture cab;
        cab.global().tasksInterval = 60000;
        TTaskList list;
        // Flattens tasks to "url|title" so a whole result compares as one list.
        auto urls = [](const QList<TDownloadTask *> &tasks) {
            QStringList out;
            for (const TDownloadTask *t : tasks)
                out << t->url() + QLatin1Char('|') + t->title();
            return out;
        };

        TDropContent selection = decodeDrop(
            {{QStringLiteral("text/html"), utf16le(QStringLiteral("<a href=\"1.htm\">One</a><a href=\"javascript:x()\">J</a>"
                                                                  "<a href=\"https://s.example/2\">Two</a>"))},
             {QStringLiteral("text/x-moz-url-priv"), utf16le(QStringLiteral("http://e.example/news/"))}});
        TDropResult r = captureDrop(selection, 12, cab.dm(), list);
        QCOMPARE(urls(r.tasks), QStringList({QStringLiteral("http://e.example/news/1.htm|One"), QStringLiteral("https://s.example/2|Two")}));
        QCOMPARE(r.refused, QStringList{QStringLiteral("javascript:x()")});
        QCOMPARE(r.tasks[0]->folderId(), 12);

        // A single dragged anchor comes as HTML and as an address: one task, no chooser.
        bool asked = false;
        // The anchor in the HTML and the _NETSCAPE_URL name the same address, so they collapse
        // into one task titled A, and the callback passed here is never called.
        r = captureDrop(decodeDrop({{QStringLiteral("text/html"), "<a href=\"http://a.example/\">A</a>"},
                                    {QStringLiteral("_NETSCAPE_URL"), "http://a.example/\nA"}}),
                        1, cab.dm(), list, [&](const QStringList &, const QStringList &, int, bool &) { asked = true; return QList<int>{}; });
        QCOMPARE(urls(r.tasks), QStringList{QStringLiteral("http://a.example/|A")});
        QVERIFY(!asked);

        // An image selection has no anchor: the address of the drag is captured instead.
        r = captureDrop(decodeDrop({{QStringLiteral("text/html"), "<img src=\"p.png\">"},
                                    {QStringLiteral("text/uri-list"), "https://i.example/p.png\r\nfile:///tmp/x\r\n"}}),
                        1, cab.dm(), list);
        QCOMPARE(r.tasks.size(), 1);
        QCOMPARE(r.tasks[0]->url(), QStringLiteral("https://i.example/p.png"));
        QCOMPARE(r.refused, QStringList{QStringLiteral("file:///tmp/x")});
        // All three drops share one list: 2 + 1 + 1 tasks.
        QCOMPARE(list.tasks().size(), 4);
    }

    // Many links are offered to the user's choice even when the drag named each of them; without
    // anyone to ask, a drop makes at most kMaxDropLinks tasks. A refused address of megabytes is
    // cut for the message.
    void manyLinksAreChosenAndCapped()
    {
        test::CabinetFixture cab;
        cab.global().tasksInterval = 60000;
        TTaskList list;
        QByteArray named;
        // The loop is inclusive, so it names kChooseDropLinksAbove + 1 addresses, one more than
        // the threshold.
        for (qsizetype i = 0; i <= kChooseDropLinksAbove; ++i)
            named += "http://m.example/" + QByteArray::number(i) + "\r\n";
        int offered = 0;
        // Records how many addresses were offered and picks indexes 0 and 1, so only two tasks
        // result.
        const LinkChooser firstTwo = [&](const QStringList &, const QStringList &addresses, int, bool &) {
            offered = int(addresses.size());
            return QList<int>{0, 1};
        };
        // The chooser goes in the sixth argument; the fifth is left empty.
        TDropResult r = captureDrop(decodeDrop({{QStringLiteral("text/uri-list"), named}}), 1, cab.dm(), list, {}, firstTwo);
        QCOMPARE(offered, int(kChooseDropLinksAbove + 1));
        QCOMPARE(r.tasks.size(), 2);

        QString selection;
        for (qsizetype i = 0; i < kMaxDropLinks + 5; ++i)
            selection += QStringLiteral("<a href=\"http://s.example/%1\">s</a>").arg(i);
        // Content built by hand with only a fragment of kMaxDropLinks + 5 anchors. No chooser is
        // given, so tasks stop at kMaxDropLinks and the other 5 are counted in leftOut.
        TDropContent drop;
        drop.fragment = selection;
        r = captureDrop(drop, 1, cab.dm(), list);
        QCOMPARE(r.tasks.size(), kMaxDropLinks);
        QCOMPARE(r.leftOut, qsizetype(5));

        // A file address of 16 million characters is refused whole; addressForDisplay cuts it to
        // at most 201 characters and keeps its start.
        const QString huge = QStringLiteral("file:///") + QString(16 * 1000 * 1000, QLatin1Char('a'));
        r = captureDrop(decodeDrop({{QStringLiteral("text/uri-list"), huge.toUtf8()}}), 1, cab.dm(), list);
        QCOMPARE(r.refused.size(), 1);
        QVERIFY(addressForDisplay(r.refused.first()).size() <= 201);
        QVERIFY(addressForDisplay(r.refused.first()).startsWith(QLatin1String("file:///aaa")));
        // The CR in a displayed address is shown as U+FFFD, so the message stays on one line.
        QCOMPARE(addressForDisplay(QStringLiteral("http://a/\rb")), QStringLiteral("http://a/") + QChar(0xFFFD) + QLatin1Char('b'));
    }
};

QTEST_GUILESS_MAIN(TestCaptureDrop)
#include "tst_capture_drop.moc"
