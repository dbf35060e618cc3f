// Link extraction from directory pages, the document filters and the date macros.
#include "TestHome.h"
#include "autodown/DateMacros.h"
#include "autodown/GetHtmlLinks.h"
#include "autodown/UrlFilter.h"
#include "core/Paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace kestrum;

class TestAutodownLinks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void extractsLinksInOrder()
    {
        // The page mixes an entity in a title, a mailto link, an anchor with no href, upper-case
        // tags with an unquoted address, and a base tag that moves the links after it. It also has
        // single quotes, a repeated address, an escaped ampersand and an anchor that is never
        // closed.
        const QByteArray html(
            "<html><body><a href=\"/n/1.htm\">Today&nbsp;news</a>\n"
            "<a href=\"mailto:x@y.example\">mail</a><a name=\"top\"></a>\n"
            "<A HREF=doc.htm><B>Upper</B> case</A>\n"
            "<base href=\"http://other.example/b/\">\n"
            "<a href='2.htm' target=_blank>Second base</a><a href=\"2.htm\">Again</a>\n"
            "<a href=\"x.htm?a=1&amp;b=2\">\xd6\xd0\xce\xc4</a>"
            "<a href=\"never-closed.htm\">lost");
        // Links before the base tag resolve against the page's own address, so /n/1.htm takes the
        // host of that address.
        const TGetHtmlLinks links(html, QStringLiteral("http://www.example.com/index.htm"));
        // The mailto link, the anchor without href and the unclosed anchor are left out. The
        // repeated 2.htm is kept twice, and &amp; becomes & in the last address.
        QCOMPARE(links.addresses(), QStringList({QStringLiteral("http://www.example.com/n/1.htm"),
                                                 QStringLiteral("http://www.example.com/doc.htm"),
                                                 QStringLiteral("http://other.example/b/2.htm"),
                                                 QStringLiteral("http://other.example/b/2.htm"),
                                                 QStringLiteral("http://other.example/b/x.htm?a=1&b=2")}));
        // Titles lose their inner tags and turn &nbsp; into a space, so "<B>Upper</B> case" gives
        // "Upper case".
        QCOMPARE(links.titles(), QStringList({QStringLiteral("Today news"), QStringLiteral("Upper case"),
                                              QStringLiteral("Second base"), QStringLiteral("Again"),
                                              QStringLiteral("中文")}));
    }

    void filtersMatchCaselessAnywhere_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("matches");
        QTest::newRow("caseless") << QStringLiteral("NEWS") << QStringLiteral("http://h.example/news/1.htm") << true;
        // The filter is searched for anywhere in the address; only its own $ ties it to the end.
        QTest::newRow("unanchored") << QStringLiteral("/\\d+\\.htm$") << QStringLiteral("http://h.example/a/12.htm") << true;
        QTest::newRow("no match") << QStringLiteral("sport") << QStringLiteral("http://h.example/news/1.htm") << false;
        // The dot matches a line break as well.
        QTest::newRow("dot all") << QStringLiteral("a.b") << QStringLiteral("a\nb") << true;
        // The macros turn into "/2004-03-05/" for those numbers, so only that folder matches and
        // the next one does not.
        QTest::newRow("day folder") << expandDateMacros(QStringLiteral("/%YYYY%-%MM%-%DD%/"), QDate(2004, 3, 5))
                                    << QStringLiteral("http://h.example/2004-03-05/1.htm") << true;
        QTest::newRow("other day") << expandDateMacros(QStringLiteral("/%YYYY%-%MM%-%DD%/"), QDate(2004, 3, 5))
                                   << QStringLiteral("http://h.example/2004-03-06/1.htm") << false;
    }
    void filtersMatchCaselessAnywhere()
    {
        QFETCH(QString, filter);
        QFETCH(QString, address);
        QFETCH(bool, matches);
        QCOMPARE(urlMatches(address, filter), matches);
    }

    void badFilterIsLoggedAndMatchesNothing()
    {
        test::TestHome home;
        // An unbalanced "(" fails to compile, so the call returns false and logs three lines.
        QVERIFY(!urlMatches(QStringLiteral("http://h.example/("), QStringLiteral("(")));
        QFile log(Paths::debugLogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // endsWith leaves room for whatever prefix the log puts before each message.
        QVERIFY(lines[0].endsWith(QLatin1String(": <Regular Expression Error> Pattern Compile errored")));
        QVERIFY(lines[1].endsWith(QLatin1String(":     Pattern = (")));
        QVERIFY(lines[2].endsWith(QLatin1String(":     Url = http://h.example/(")));
    }

    void hostileFilterStopsAtTheMatchLimit()
    {
        QElapsedTimer timer;
        timer.start();
        // Forty a's followed by "!" let nothing match. The nested quantifier would then try a
        // number of splits that grows exponentially with the run of a's, unless a limit stops it.
        const QString address = QStringLiteral("http://h.example/") + QString(40, QLatin1Char('a')) + QLatin1Char('!');
        QVERIFY(!urlMatches(address, QStringLiteral("^(a+)+$|(a|aa)+b")));
        QVERIFY2(timer.elapsed() < 5000, "the match limit should end a runaway match");
    }

    void dateMacros_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // With 2004, 3 and 5: %YYYY% gives 2004, %YY% 04, %MM% 03, %M% 3, %DD% 05 and %D% 5.
        QTest::newRow("all") << QStringLiteral("%YYYY%/%YY%/%MM%/%M%/%DD%/%D%") << QStringLiteral("2004/04/03/3/05/5");
        QTest::newRow("repeated") << QStringLiteral("%D%-%D%") << QStringLiteral("5-5");
        // Only upper-case macros are replaced.
        QTest::newRow("lower case left") << QStringLiteral("%yyyy%%mm%") << QStringLiteral("%yyyy%%mm%");
        QTest::newRow("none") << QStringLiteral("http://h.example/") << QStringLiteral("http://h.example/");
    }
    void dateMacros()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(expandDateMacros(text, QDate(2004, 3, 5)), expected);
        // Macros side by side need no separators: 2010, 12 and 25 give 10, 12 and 25 run together.
        QCOMPARE(expandDateMacros(QStringLiteral("%YY%%MM%%DD%"), QDate(2010, 12, 25)), QStringLiteral("101225"));
    }
};

QTEST_GUILESS_MAIN(TestAutodownLinks)
#include "tst_autodown_links.moc"
