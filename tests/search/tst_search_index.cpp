// Searches with the full-text index give the results of the scan: a generated cabinet is
// searched with and without its index over a table of random queries (phrases, case mixes,
// words too short for the index, Chinese words of one to four characters in four character sets,
// next to Latin letters, digits and punctuation and split by tags, letters beyond ASCII whose
// case only the index folds, wildcard exclude words).
#include "SearchFixture.h"
#include "core/AsciiCase.h"
#include "search/ISSEARCH.h"
#include "store/DocListModel.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/StandardSearch.h"
#include "store/Statement.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Word table for the generated cabinet and the random queries. Besides plain Latin words it holds
// simplified and traditional Chinese, letters beyond ASCII with case, Latin mixed with Chinese or
// digits, full-width letters, kana and Hangul.
const QStringList kWords{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma"),
                         QStringLiteral("delta"), QStringLiteral("kestrel"), QStringLiteral("omega"),
                         QStringLiteral("ab"), QStringLiteral("x"), QStringLiteral("新闻"),
                         QStringLiteral("中文测试"), QStringLiteral("页面"), QStringLiteral("数据"),
                         QStringLiteral("报告"), QStringLiteral("Ärger"), QStringLiteral("ΣΟΦΊΑ"),
                         QStringLiteral("人"), QStringLiteral("书"), QStringLiteral("機密報告"), QStringLiteral("語言"),
                         QStringLiteral("C语言"), QStringLiteral("Qt6"), QStringLiteral("数据库"), QStringLiteral("ｑｔ６"),
                         QStringLiteral("平假名のカナ"), QStringLiteral("한국어")};

// Returns the text as bytes in the named character set. Pages in GB18030 and Big5 are built with
// it.
QByteArray encodeIn(const char *charset, const QString &text)
{
    return QStringEncoder(charset).encode(text);
}

// Seeded random source. The same seed gives the same cabinet and the same queries on every run, so
// a failing query can be reproduced.
class Generator
{
public:
    explicit Generator(quint32 seed) : m_random(seed) {}

    // Returns a value from 0 to n-1.
    int below(int n) { return int(m_random.bounded(n)); }
    QString word() { return kWords.at(below(int(kWords.size()))); }
    // Flips the case of about one character in three. Characters without case, such as Chinese,
    // come back unchanged from toUpper and toLower.
    QString mixedCase(QString w)
    {
        for (QChar &c : w)
            if (below(3) == 0)
                c = c.isUpper() ? c.toLower() : c.toUpper();
        return w;
    }
    // Joins between least and most words, both ends included. For example words(1, 3) takes 1 +
    // below(3), which is 1, 2 or 3 words.
    QString words(int least, int most)
    {
        QStringList out;
        for (int i = least + below(most - least + 1); i > 0; --i)
            out << mixedCase(word());
        return out.join(u' ');
    }
    // An HTML body whose words sit between the kinds of markup a page holds.
    QString page()
    {
        // The empty string lets two words run together with nothing between them. The Chinese
        // comma and full stop put punctuation right next to words.
        static const QStringList glue{QStringLiteral(" "), QStringLiteral("<b>"), QStringLiteral("</p><p>"),
                                      QStringLiteral("&nbsp;"), QStringLiteral("\n "), QStringLiteral("<br>"),
                                      QString(), QStringLiteral("，"), QStringLiteral("。"), QStringLiteral("<i>")};
        QString body;
        // Each page holds 2 to 7 words.
        for (int i = 2 + below(6); i > 0; --i)
            body += mixedCase(word()) + glue.at(below(int(glue.size())));
        // In about one page in four, a script holds "kestrel" and "alpha beta". Queries such as
        // "var kestrel" then check that script text is treated alike with and without the index.
        if (below(4) == 0)
            body += QStringLiteral("<script>var kestrel=\"alpha beta\";</script>");
        return body;
    }

private:
    QRandomGenerator m_random;
};

void fillCabinet(Connection &c, Generator &g)
{
    // 160 documents, each drawn from the same generator, so the sequence of calls fixes the whole
    // cabinet.
    for (int id = 1; id <= 160; ++id) {
        FixtureDoc d;
        d.id = id;
        d.title = g.words(1, 2);
        if (g.below(2))
            d.author = g.words(1, 1);
        if (g.below(3) == 0)
            d.keyword = g.words(1, 2);
        if (g.below(4) == 0)
            d.note = g.words(1, 2);
        if (g.below(3) == 0)
            d.from = QStringLiteral("http://site/") + g.words(1, 1);
        const QString html = g.page();
        // Cases 0 and 6 are HTML that declares GBK or Big5 and is encoded to match. Case 1 is
        // UTF-8 HTML with no declaration. Cases 2 and 7 are undeclared plain text (format 0) in
        // GB18030 or Big5, and case 3 is UTF-8 plain text. Case 4 is format 2, and values 5 fall
        // to the default, format 6 with a GIF header.
        switch (g.below(8)) {
        case 0: d.content = "<html><head><meta charset=\"gbk\"></head><body><p>" + encodeIn("GB18030", html) + "</p></body></html>"; break;
        case 6: d.content = "<html><head><meta charset=\"big5\"></head><body><p>" + encodeIn("Big5", html) + "</p></body></html>"; break;
        case 7: d.format = 0; d.content = encodeIn("Big5", g.words(2, 5)); break;
        case 1: d.content = "<html><body><p>" + html.toUtf8() + "</p></body></html>"; break;
        case 2: d.format = 0; d.content = encodeIn("GB18030", g.words(2, 5)); break;
        case 3: d.format = 0; d.content = g.words(2, 5).toUtf8(); break;
        case 4: d.format = 2; d.content = g.words(2, 5).toUtf8(); break;   // an archive: its bytes
        default: d.format = 6; d.content = "GIF89a" + g.words(1, 2).toUtf8(); break;
        }
        addDoc(c, d);
    }
    // Thirty text resources, about a quarter with type 1. Each is tied to two random document ids,
    // which may be the same id.
    for (int res = 1; res <= 30; ++res) {
        const int type = g.below(4) == 0 ? 1 : 0;
        addTextResource(c, res, "<html><body>" + g.page().toUtf8() + "</body></html>",
                        {1 + g.below(160), 1 + g.below(160)}, type);
    }
}

// Runs the standard search into a fresh list, reading either the names alone or the content too.
// The ids come back in list order, so comparisons check the order as well as the set.
QList<int> standardSearch(Connection &c, const QString &text, bool content)
{
    TDocListModel list;
    TKSSearch search(c, text, list);
    content ? search.runWithContent() : search.runByNames();
    QList<int> ids;
    for (int i = 0; i < list.count(); ++i)
        ids << list.item(i).docId;
    return ids;
}

// Stores the rows as the working search and runs it as saved search 0. The ids are collected in
// the order the engine reports them. The progress is copied only after the run ends.
QList<int> advancedSearch(Connection &c, const TSearchCommands &rows, TSearchProgress *progress = nullptr)
{
    TISSEARCH engine(c);
    engine.store().storeWorkingSearch(rows, QDateTime::currentDateTime());
    QList<int> found;
    engine.setOnFound([&](int id) { found.append(id); });
    engine.runSavedSearch(0);
    if (progress)
        *progress = engine.progress();
    return found;
}

} // namespace

class TestSearchIndex : public QObject
{
    Q_OBJECT

    TestHome m_home;
    Connection m_indexed;   // the generated cabinet with its index built
    Connection m_plain;     // the same rows without an index: every search scans

private Q_SLOTS:
    // Fills one cabinet, closes it and copies the file, so both connections hold the same rows.
    // The index is installed and built only on the original afterwards, and the last check
    // confirms the copy has none.
    void initTestCase()
    {
        openFixtureCabinet(m_home, m_indexed);
        // Fixed seed: every run of this test builds the same cabinet.
        Generator g(20261213);
        fillCabinet(m_indexed, g);
        const QString path = m_indexed.path();
        m_indexed.close();
        const QString plainPath = m_home.file(QStringLiteral("plain.cbt"));
        QVERIFY(QFile::copy(path, plainPath));
        m_plain.open(plainPath);
        m_indexed.open(path);
        FullTextIndex::install(m_indexed);
        QVERIFY(FullTextIndex::build(m_indexed));
        QVERIFY(!FullTextIndex::exists(m_plain));
    }

    void standardSearchAgreesWithTheScan()
    {
        QStringList queries{QStringLiteral("alpha"), QStringLiteral("ALPHA"), QStringLiteral("KesTrel"),
                            QStringLiteral("alpha beta"), QStringLiteral("lpha"), QStringLiteral("ab"),
                            QStringLiteral("x"), QStringLiteral("新闻"), QStringLiteral("测试页"),
                            QStringLiteral("中文测试 页面"), QStringLiteral("var kestrel"), QStringLiteral("site/g"),
                            QStringLiteral("a b"), QStringLiteral("\""), QStringLiteral("ärger"), QStringLiteral("σοφία"),
                            QStringLiteral("alpha  beta"), QStringLiteral("a Beta g"), QStringLiteral("中文测试 页"),
                            // Chinese of one to four characters, pieces across word and tag
                            // boundaries, beside letters, digits and punctuation.
                            QStringLiteral("人"), QStringLiteral("书"), QStringLiteral("文"), QStringLiteral("报"),
                            QStringLiteral("中文"), QStringLiteral("文测"), QStringLiteral("闻中"), QStringLiteral("報告"),
                            QStringLiteral("機密"), QStringLiteral("密報告"), QStringLiteral("語言"), QStringLiteral("语言"),
                            QStringLiteral("机密报告"), QStringLiteral("，"), QStringLiteral("。人"), QStringLiteral("人，"),
                            QStringLiteral("c语"), QStringLiteral("C语言"), QStringLiteral("qt6"), QStringLiteral("6人"),
                            QStringLiteral("ｑｔ"), QStringLiteral("ＱＴ"), QStringLiteral("の"), QStringLiteral("カナ"),
                            QStringLiteral("국어"), QStringLiteral("a人"), QStringLiteral("书 人"),
                            // Three characters: the index's trigram folds full-width letters, the
                            // scan does not.
                            QStringLiteral("数据库"), QStringLiteral("のカナ"), QStringLiteral("ｑｔ６"), QStringLiteral("ＱＴ６")};
        // Thirty extra random queries of one to three words, from a seed different from the
        // cabinet's.
        Generator g(7);
        for (int i = 0; i < 30; ++i)
            queries << g.words(1, 3);
        // Phrases that cross from one name to the next, which the names' test joins with blanks.
        Statement names(m_plain, QStringLiteral("SELECT FDocName, FAuthor, FKeyword FROM TDoc WHERE FAuthor <> '' "
                                                "AND FKeyword <> '' LIMIT 4"));
        QStringList crossing;
        while (names.step())
            crossing << names.textValue(0).section(u' ', -1) + u' ' + names.textValue(1).toUpper()
                     << names.textValue(1).right(2) + u' ' + names.textValue(2).left(3);
        // Eight phrases means four such documents were found. With fewer, the crossing cases would
        // be thinner than the test intends.
        QCOMPARE(crossing.size(), 8);
        for (const QString &q : std::as_const(crossing))
            QVERIFY2(!standardSearch(m_plain, q, false).isEmpty(), qPrintable(q));
        queries << crossing;
        int found = 0;
        for (const QString &q : queries) {
            // Each query runs by names and with content, and the indexed result must equal the
            // scan exactly, order included.
            for (const bool content : {false, true}) {
                const QList<int> scan = standardSearch(m_plain, q, content);
                QCOMPARE(standardSearch(m_indexed, q, content), scan);
                found += int(scan.size());
            }
        }
        QVERIFY(found > 100);   // the table is not a table of misses

        // And the index did narrow: a word of five letters, or of one or two Chinese characters,
        // reads a fraction of the text.
        for (const QString &word : {QStringLiteral("omega"), QStringLiteral("语言"), QStringLiteral("书")}) {
            // Counts the bytes the content search read. The indexed cabinet must read less than
            // half of what the plain one reads.
            auto bytesRead = [&word](Connection &c) {
                TDocListModel list;
                TKSSearch search(c, word, list);
                search.runWithContent();
                return search.bytesScanned();
            };
            QVERIFY2(bytesRead(m_indexed) * 2 < bytesRead(m_plain),
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(word).arg(bytesRead(m_indexed)).arg(bytesRead(m_plain))));
        }
    }

    void advancedSearchAgreesWithTheScan()
    {
        // The five field names a scope row can carry.
        static const char *const kScopes[] = {"FDOCNAME", "FAUTHOR", "FKEYWORD", "FPOSTIL", "FCONTENT"};
        // Wildcard exclude words. After asciiLower, "[g]amma" and "b?ta" must exclude the same
        // documents with and without the index.
        static const QStringList kWildcards{QStringLiteral("al*"), QStringLiteral("b?ta"), QStringLiteral("*"),
                                            QStringLiteral("[g]amma"), QStringLiteral("新*")};
        Generator g(99);
        int found = 0;
        for (int i = 0; i < 60; ++i) {
            // Every fifth query keeps to type TXT; the rest search all types.
            TSearchCommands rows{{SearchMethod::Type, QLatin1String(i % 5 == 0 ? "TXT" : "ALL")}};
            for (int w = g.below(4); w > 0; --w)
                rows.push_back({SearchMethod::Word, asciiLower(g.mixedCase(g.word()))});
            // Zero to two exclude words, about a third of them wildcards.
            for (int w = g.below(3); w > 0; --w)
                rows.push_back({SearchMethod::ExcludeWord,
                                asciiLower(g.below(3) == 0 ? kWildcards.at(g.below(int(kWildcards.size()))) : g.word())});
            // Each field is kept with a chance of two in three, and every fourth query keeps all
            // five.
            for (const char *field : kScopes)
                if (g.below(3) != 0 || i % 4 == 0)
                    rows.push_back({SearchMethod::Scope, QLatin1String(field)});
            const QList<int> scan = advancedSearch(m_plain, rows);
            QCOMPARE(advancedSearch(m_indexed, rows), scan);
            found += int(scan.size());
        }
        QVERIFY(found > 100);
    }

    void wordsTheIndexHoldsWholeAreAnsweredWithoutReadingTheContent()
    {
        // Include and exclude words of one to three Chinese characters, with and without a word the
        // index cannot answer for alone, in every field and in the content alone.
        const QList<QStringList> wordSets{{QStringLiteral("语言")}, {QStringLiteral("人"), QStringLiteral("书")},
                                          {QStringLiteral("语言"), QStringLiteral("-人")},
                                          {QStringLiteral("中文"), QStringLiteral("-報告"), QStringLiteral("-书")},
                                          {QStringLiteral("书"), QStringLiteral("alpha")},
                                          {QStringLiteral("alpha"), QStringLiteral("-新闻")},
                                          {QStringLiteral("数据库"), QStringLiteral("-页面")}};
        // decided sums the documents whose content the index settled without reading it. found
        // keeps the table from being all misses.
        int decided = 0;
        int found = 0;
        for (const QStringList &words : wordSets) {
            for (const bool everyField : {false, true}) {
                TSearchCommands rows{{SearchMethod::Type, QStringLiteral("ALL")}};
                for (const QString &w : words)
                    rows.push_back(w.startsWith(u'-') ? TSearchCommand{SearchMethod::ExcludeWord, w.mid(1)}
                                                      : TSearchCommand{SearchMethod::Word, w});
                for (const char *field : {"FDOCNAME", "FAUTHOR", "FKEYWORD", "FPOSTIL", "FCONTENT"})
                    if (everyField || qstrcmp(field, "FCONTENT") == 0)
                        rows.push_back({SearchMethod::Scope, QLatin1String(field)});
                TSearchProgress progress;
                const QList<int> scan = advancedSearch(m_plain, rows);
                // Progress is taken from the indexed run only; the scan has nothing to report
                // there.
                QCOMPARE(advancedSearch(m_indexed, rows, &progress), scan);
                decided += progress.contentDecided;
                found += int(scan.size());
            }
        }
        QVERIFY(found > 20);
        QVERIFY(decided > 40);

        // The standard search's text likewise: the documents it looks at are answered by the
        // index alone (the text resources are still read).
        for (const QString &word : {QStringLiteral("语言"), QStringLiteral("人"), QStringLiteral("数据库")}) {
            // The standard search with content must also let the index settle some documents and
            // still find as many as the scan.
            TDocListModel list;
            TKSSearch search(m_indexed, word, list);
            search.runWithContent();
            QVERIFY(search.decidedByIndex() > 0);
            QCOMPARE(list.count(), standardSearch(m_plain, word, true).size());
        }
    }

    void chineseTypedInUtf8FindsPagesInEveryCharacterSet()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        const QString word = QStringLiteral("机密报告");
        // Five documents: a page declaring gb2312 but written in GB18030, a UTF-8 page with no
        // declaration, GB18030 plain text, a Big5 page holding the traditional form, and a page
        // with another word.
        addDoc(c, {.id = 1, .content = "<meta charset=\"gb2312\"><p>" + encodeIn("GB18030", word) + "</p>"});
        addDoc(c, {.id = 2, .content = "<p>" + word.toUtf8() + "</p>"});
        addDoc(c, {.id = 3, .content = encodeIn("GB18030", word), .format = 0});
        addDoc(c, {.id = 4, .content = "<meta charset=\"big5\"><p>" + encodeIn("Big5", QStringLiteral("機密報告")) + "</p>"});
        addDoc(c, {.id = 5, .content = "<p>" + encodeIn("GB18030", QStringLiteral("公开")) + "</p>"});
        const TSearchCommands rows{{SearchMethod::Word, QStringLiteral("报告")}, {SearchMethod::Scope, QStringLiteral("FCONTENT")}};
        // By the scan, then by the index.
        for (const bool indexed : {false, true}) {
            if (indexed)
                FullTextIndex::install(c);
            // The simplified word finds 1, 2 and 3 but not 4. Document 4 holds the traditional
            // form, which only the search below finds.
            QCOMPARE(standardSearch(c, word, true), (QList<int>{1, 2, 3}));
            QCOMPARE(standardSearch(c, QStringLiteral("报告"), true), (QList<int>{1, 2, 3}));
            QCOMPARE(standardSearch(c, QStringLiteral("機密報告"), true), QList<int>{4});
            QCOMPARE(advancedSearch(c, rows), (QList<int>{1, 2, 3}));
        }
        // After the indexed pass nothing is left pending in the index.
        QCOMPARE(FullTextIndex::pendingCount(c), 0);
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_search_index.moc"
