// The standard search: which documents each mode finds, each once and in its order, stopping
// (cancel token, cabinet closed), and the byte matcher that does the content test.
#include "DocFixture.h"
#include "store/DocListModel.h"
#include "store/StandardSearch.h"
#include "store/StandardSearchMatcher.h"

#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

// Each private slot is one case, run in declaration order by QTEST_GUILESS_MAIN. Every case builds
// its own DocFixture, so no documents carry over between cases.
class TestStandardSearch : public QObject
{
    Q_OBJECT

    static QList<int> ids(const TDocListModel &list)
    {
        // Reads the docId of each row in list order. Comparing the result with a QList therefore
        // checks which documents were found, that none appears twice, and the order they were
        // added in.
        QList<int> out;
        for (int i = 0; i < list.count(); ++i)
            out.append(list.item(i).docId);
        return out;
    }

    // COUNT documents titled "hit".
    static void addHits(DocFixture &f, int count)
    {
        // The same row is added COUNT times, so every document added here is titled "hit" and a
        // search for "hit" can match each of them.
        DocRow r;
        r.title = QStringLiteral("hit");
        for (int i = 0; i < count; ++i)
            f.addDoc(r);
    }

private Q_SLOTS:
    void findsTheFourKindsOfMatchOnceEach()
    {
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("ABC news");
        r.content = QByteArrayLiteral("abc also in the body");
        r.note = QStringLiteral("abc in the note too");
        // The text sits in this document's title, content and note at once, yet the expected list
        // below holds it a single time.
        const int byName = f.addDoc(r);
        r = DocRow{};
        r.title = QStringLiteral("plain");
        // Only the content "xABcx" holds the text, in mixed case and between other letters.
        r.format = 0;
        r.content = QByteArrayLiteral("xABcx");
        const int byContent = f.addDoc(r);
        r = DocRow{};
        r.title = QStringLiteral("noted");
        r.note = QStringLiteral("see ABC");
        const int byNote = f.addDoc(r);
        r = DocRow{};
        r.title = QStringLiteral("framed");
        // Neither framed document holds the text itself; both are reached only through the
        // resource linked to them below.
        const int byFrame = f.addDoc(r);
        r.title = QStringLiteral("framed too");
        const int byFrame2 = f.addDoc(r);
        // One resource is linked under three names: two documents are found only through it, and
        // the third link goes to a document already in the result.
        const int frame = f.addRes("<p>abC</p>", 0);
        f.link(byFrame, frame, QStringLiteral("f.files\\a.htm"));
        f.link(byFrame2, frame, QStringLiteral("g.files\\a.htm"));
        f.link(byName, frame, QStringLiteral("h.files\\a.htm"));   // already found by name
        // The resource added with 1 as its second argument holds "abc" too, yet the document
        // linked to it ("binary only") is missing from the content result.
        const int binary = f.addRes("abc", 1);
        r.title = QStringLiteral("binary only");
        f.link(f.addDoc(r), binary, QStringLiteral("x.gif"));
        r = DocRow{};
        r.title = QStringLiteral("abc");
        r.format = 6;
        // Format 6 titled "abc": it is absent from the content-mode list below but present in the
        // name-mode one.
        const int picture = f.addDoc(r);
        r.title = QStringLiteral("odd format");
        r.format = 3;
        r.content = QByteArrayLiteral("abc");
        // Format 3 with "abc" in its content appears in neither list.
        f.addDoc(r);
        r.title = QStringLiteral("nothing");
        r.format = 1;
        r.content = QByteArrayLiteral("ab c");
        // "ab c" has a space inside it, so it must not match.
        f.addDoc(r);

        TDocListModel list;
        // The search text is trimmed on construction: "  abc " becomes "abc", as the next check
        // shows.
        TKSSearch content(f.db(), QStringLiteral("  abc "), list);
        QCOMPARE(content.searchText(), QStringLiteral("abc"));
        content.runWithContent();
        // Each document added earlier has the smaller id, and the expected list follows that
        // order.
        QCOMPARE(ids(list), (QList<int>{byName, byContent, byNote, byFrame, byFrame2}));

        // Building a second search on the same list empties it first, which the isEmpty check
        // below confirms.
        TKSSearch names(f.db(), QStringLiteral("ABC"), list);
        QVERIFY(list.isEmpty());
        names.runByNames();
        // In name mode only titles count here: byName ("ABC news") and picture ("abc"). Documents
        // matching by content, note or linked resource drop out.
        QCOMPARE(ids(list), (QList<int>{byName, picture}));
    }

    void nameMatchCoversAuthorKeywordsAndSourceButNotAcrossFields()
    {
        DocFixture f;
        DocRow r;
        r.author = QStringLiteral("Zhang San");
        // An author of "Zhang San" is matched by the search "ZHANG", so the name match ignores
        // case.
        const int byAuthor = f.addDoc(r);
        r = DocRow{};
        r.keyword = QStringLiteral("one\nzhang two");
        const int byKeyword = f.addDoc(r);
        r = DocRow{};
        r.from = QStringLiteral("http://zhang.example/");
        const int bySource = f.addDoc(r);
        r = DocRow{};
        r.title = QStringLiteral("100% zh_ang");   // LIKE wildcards are plain characters here
        f.addDoc(r);
        TDocListModel list;
        TKSSearch s(f.db(), QStringLiteral("ZHANG"), list);
        s.runByNames();
        // The "100% zh_ang" title is not matched: "zhang" is not a substring of "zh_ang".
        QCOMPARE(ids(list), (QList<int>{byAuthor, byKeyword, bySource}));
        TKSSearch w(f.db(), QStringLiteral("0% zh_"), list);
        w.runByNames();
        // Only the document whose title holds "0% zh_" literally is found; the three documents
        // above are not.
        QCOMPARE(list.count(), 1);
    }

    void stoppedSearchKeepsTheRowsItAdded()
    {
        DocFixture f;
        // Twelve matching documents, so a stop after five leaves seven unread.
        addHits(f, 12);
        std::atomic<bool> cancel{false};
        TStandardSearchControl control;
        control.cancel = &cancel;
        QList<int> reported;
        // The callback receives the running row count after each row is added; setting the token
        // at 5 must keep row 6 out of the list.
        control.progress = [&](int rows, qint64) {
            reported << rows;
            if (rows == 5)
                cancel = true;   // what the Stop button does
        };
        TDocListModel list;
        TKSSearch s(f.db(), QStringLiteral("hit"), list, control);
        s.runWithContent();
        // stopped() reports that the run ended early rather than by running out of documents.
        QVERIFY(s.stopped());
        QCOMPARE(list.count(), 5);
        QCOMPARE(reported, (QList<int>{1, 2, 3, 4, 5}));   // every row is reported as it comes
    }

    // Closing the cabinet from the progress callback ends the run: nothing more is read from the
    // old file, nothing from the file opened in its place.
    void closedCabinetEndsTheRun()
    {
        DocFixture f;
        // Four matches, so stopping at two shows the run ended early.
        addHits(f, 4);
        TStandardSearchControl control;
        control.progress = [&](int rows, qint64) {
            if (rows == 2)
                f.db().close();
        };
        TDocListModel list;
        TKSSearch s(f.db(), QStringLiteral("hit"), list, control);
        s.runByNames();
        // After the close, the search reports stopped() and keeps the two rows it already had.
        QVERIFY(s.stopped());
        QCOMPARE(list.count(), 2);
    }

    // Each row gives a haystack of raw bytes, a needle and whether the needle must be found.
    void matcherFoldsAsciiOnly_data()
    {
        QTest::addColumn<QByteArray>("hay");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("found");
        QTest::newRow("case") << QByteArray("xxABCxx") << QStringLiteral("abc") << true;
        QTest::newRow("needle upper") << QByteArray("abc") << QStringLiteral("ABC") << true;
        // 100 dots of padding put the match at the very end of a long haystack, and the next row
        // puts it at the very start.
        QTest::newRow("at end") << QByteArray(100, '.') + "Tail" << QStringLiteral("tail") << true;
        QTest::newRow("at start") << "Head" + QByteArray(100, '.') << QStringLiteral("head") << true;
        // The haystack ends in "tai", one byte short of "tail", so a read past the end must not
        // complete the match.
        QTest::newRow("cut short") << QByteArray(40, '.') + "tai" << QStringLiteral("tail") << false;
        QTest::newRow("asterisk is literal") << QByteArray("a-b") << QStringLiteral("a*b") << false;
        QTest::newRow("asterisk found") << QByteArray("xa*bx") << QStringLiteral("A*B") << true;
        // '@' and '`' differ only in the 0x20 bit that also separates ASCII upper and lower case,
        // as do '[' and '{'. A fold that simply flips that bit would wrongly match these pairs.
        QTest::newRow("at and backtick differ") << QByteArray("@") << QStringLiteral("`") << false;
        QTest::newRow("bracket vs brace") << QByteArray("[") << QStringLiteral("{") << false;
        // A non-ASCII needle is compared byte for byte and is still found in the middle of the
        // haystack.
        QTest::newRow("chinese") << QByteArray("前新闻后") << QStringLiteral("新闻") << true;
        // The bytes are the UTF-8 form of upper-case A-umlaut and the needle is its lower-case
        // form. They must not match, because folding covers ASCII letters only.
        QTest::newRow("high bytes unfolded") << QByteArray("\xc3\x84") << QStringLiteral("\u00e4") << false;
        QTest::newRow("single letter") << QByteArray(33, 'y') + "Q" << QStringLiteral("q") << true;
        // An empty needle is found in any haystack.
        QTest::newRow("empty needle") << QByteArray("x") << QString() << true;
        QTest::newRow("longer needle") << QByteArray("ab") << QStringLiteral("abc") << false;
        // Several partial prefixes ("abd", "abe", "ABf") come before the real match "abcD" at the
        // end, so a failed partial match must not skip past a later start.
        QTest::newRow("near misses") << QByteArray("abcabdabeABfabcD") << QStringLiteral("abcd") << true;
    }
    void matcherFoldsAsciiOnly()
    {
        QFETCH(QByteArray, hay);
        QFETCH(QString, needle);
        QFETCH(bool, found);
        // A fresh matcher is built from the QString needle and tested against the raw bytes.
        QCOMPARE(TFoldedMatcher(needle).contains(hay), found);
    }

    void matcherAgreesWithPlainSearchEverywhere()
    {
        // Every position across the vector blocks, against a straightforward fold-and-find.
        const QByteArray needle("nEeDle");
        // Haystack sizes run from 6 to 69, and the match is placed at every start position in
        // each.
        for (int size = 6; size < 70; ++size) {
            for (int at = 0; at + needle.size() <= size; ++at) {
                // The filler is all 'n', the needle's own first letter, so many false starts come
                // before the real one.
                QByteArray hay(size, 'n');
                hay.replace(at, needle.size(), "NEEDLE");
                QVERIFY(TFoldedMatcher(needle).contains(hay));
                // Replacing the needle's last byte with 'x' breaks the planted match. The result
                // must then agree with lowercasing the haystack and doing a plain find.
                hay[at + needle.size() - 1] = 'x';
                QCOMPARE(TFoldedMatcher(needle).contains(hay), hay.toLower().contains("needle"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestStandardSearch)
#include "tst_standard_search.moc"
