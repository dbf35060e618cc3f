// The full-text index: the readable text it holds, kept in step with every write in the same
// commit (also when another program writes, or the writer is killed), an old cabinet indexed in
// the background, stoppable and resumable, and a protected cabinet's index encrypted on disk.
#include "DocFixture.h"
#include "core/Error.h"
#include "store/CabinetMaintenance.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/DocText.h"
#include "store/fulltext/FullTextEntry.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/fulltext/SearchableText.h"
#include "store/fulltext/TrigramTokens.h"
#include "store/StandardSearch.h"
#include "store/Transaction.h"
#include "store/fulltext/TrigramTokens.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::test;

namespace {

QList<int> contentSearch(Connection &db, const QString &text)
{
    TDocListModel list;
    TKSSearch search(db, text, list);
    search.runWithContent();
    QList<int> ids;
    for (int i = 0; i < list.count(); ++i)
        ids << list.item(i).docId;
    return ids;
}

qint64 queued(Connection &db)
{
    return FullTextIndex::pendingCount(db);
}

QByteArray gbk(const QString &text)
{
    return QStringEncoder("GB18030").encode(text);
}

} // namespace

class TestFullTextIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readableTextOfPages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("markup, script, style and comment go")
            << QByteArray("<html><head><style>p{color:red}</style><script>var x='<p>';</script></head>"
                          "<body><!-- hidden --><p class=\"a>b\">One</p><div>Two</div></body></html>")
            << 1 << QStringLiteral("One Two");
        QTest::newRow("inline tags leave no gap, references decode")
            << QByteArray("<p>W<b>or</b>d &amp; &lt;tag&gt;&nbsp;&#20013;&#x6587;</p>") << 1
            << QStringLiteral("Word & <tag> 中文");
        QTest::newRow("a bare < stays") << QByteArray("<p>1 < 2</p>") << 1 << QStringLiteral("1 < 2");
        QTest::newRow("GBK page by its declaration")
            << QByteArray("<meta charset=\"gbk\"><p>") + gbk(QStringLiteral("中文新闻")) + "</p>" << 1
            << QStringLiteral("中文新闻");
        QTest::newRow("Big5 page by its declaration")
            << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\"><p>")
                   + QStringEncoder("Big5").encode(QStringLiteral("中文新聞")) + "</p>"
            << 1 << QStringLiteral("中文新聞");
        QTest::newRow("plain GB18030 text keeps its layout")
            << gbk(QStringLiteral("第一行\n  <b>第二行")) << 0 << QStringLiteral("第一行\n  <b>第二行");
    }
    void readableTextOfPages()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, format);
        QFETCH(QString, text);
        QCOMPARE(SearchableText::ofDocument(content, format), text);
        QVERIFY(SearchableText::ofDocument("<p>x</p>", 6).isNull());
    }

    void preparedTokensIndexExactlyWhatTheTokenizerWould()
    {
        // The index's tokenizer must leave the trigrams SQLite's trigram tokenizer leaves, and
        // the junctions of every blank between two words, whether it replays tokens prepared
        // elsewhere or tokenizes the text itself, and either way must take out what the other
        // put in (FTS5 checks the token counts as it takes a row out).
        QStringList texts{
            QStringLiteral("Abc abc ABC aBc abcabcabc"),   // repeats in every case mix
            QStringLiteral("中文新闻中文新闻 ÄÖÜ straße STRASSE äöü"),
            QStringLiteral("ΣΊΣΥΦΟΣ σίσυφος ς Привет ПРИВЕТ İı 𐐀𐐁𐐨 ǅǆǄ"),   // folds beyond ASCII and the BMP
            QStringLiteral("emoji 😀😀😀 and \t tabs\nlines  "),
            QStringLiteral("ab"),
            QStringLiteral(""),
            QStringLiteral("before") + QChar(0) + QStringLiteral("after ab cd"),   // SQLite stops at a NUL
            QStringLiteral("\uFFFF\uFFFEabc de\uFFFF"),
            QStringLiteral("ab cd"),   // junctions at both ends of the text
            QStringLiteral(" Ab CD eF  gh i jk\tl \"q r\" mn, op 1a 9Z"),   // two blanks, one letter, a tab, quotes
            // CJK runs: kana with its prolonged sound mark, Hangul, Bopomofo, full-width forms,
            // Han beyond the first plane, runs broken by Latin letters, digits, blanks and the
            // ideographic space, and single characters between them.
            QStringLiteral("日本語のテキスト、カタカナー。한국어 ㄅㄆㄇ ＡＢＣ１２３，全角！中文abc中文2中 文\u3000字𠀀𠀁 人"),
        };
        const QString pool = QStringLiteral("aAbBzZ 0.Ää中Σσς😀文，");
        QRandomGenerator random(7);
        QString mixed;
        for (int i = 0; i < 2000; ++i)
            mixed += pool.mid(random.bounded(pool.size()), 1);
        texts << mixed;
        Connection db;
        db.openMemory();
        db.exec(QStringLiteral("CREATE VIRTUAL TABLE prepared USING fts5(a, b, tokenize='trigram_cjk_pairs', detail=none, content='');"
                               "CREATE VIRTUAL TABLE plain USING fts5(a, b, tokenize='trigram', detail=none, content='')"));
        auto write = [&](const QString &table, const QString &command, qint64 row, const QString &a, const QString &b,
                         bool replay) {
            const FullTextIndex::TextTokens tokens[2] = {FullTextIndex::distinctTokens(a.toUtf8()),
                                                         FullTextIndex::distinctTokens(b.toUtf8())};
            const FullTextIndex::TokenReplay scope(tokens, replay ? 2 : 0);
            Statement st(db, command.isEmpty()
                                 ? QStringLiteral("INSERT INTO %1(rowid, a, b) VALUES(?1, ?2, ?3)").arg(table)
                                 : QStringLiteral("INSERT INTO %1(%1, rowid, a, b) VALUES('delete', ?1, ?2, ?3)").arg(table));
            st.bindAll(row, a, b);
            st.exec();
        };
        // The terms with the rows that hold each: the trigrams (MARK 0), the junctions (1) or the
        // pieces of CJK runs (2).
        auto terms = [&](const QString &table, int mark) {
            db.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1_terms USING fts5vocab(%1, 'row')").arg(table));
            Statement st(db, QStringLiteral("SELECT group_concat(term || ':' || doc, ' ') FROM "
                                            "(SELECT term, doc FROM %1_terms WHERE (CASE substr(term, 1, 1) WHEN char(1) "
                                            "THEN 1 WHEN char(2) THEN 2 ELSE 0 END) = ?1 ORDER BY term)").arg(table));
            st.bind(1, mark);
            st.step();
            return st.textValue(0);
        };
        // The pieces of CJK runs by Qt's reading of the scripts: each character of a run and each
        // pair of neighbours, as they are.
        auto cjk = [](char32_t c) {
            const QChar::Script script = QChar::script(c);
            return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana
                || script == QChar::Script_Hangul || script == QChar::Script_Bopomofo || (c >= 0x3001 && c <= 0x30FF)
                || (c >= 0xFF01 && c <= 0xFFEE);
        };
        QMap<QByteArray, int> pieceRows;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QSet<QByteArray> inRow;
            for (const QString &text : {texts[i], texts[texts.size() - 1 - i]}) {
                const QList<uint> chars = text.toUcs4();
                for (qsizetype at = 0; at < chars.size(); ++at) {
                    if (!cjk(chars[at]))
                        continue;
                    inRow.insert("\x02" + QString::fromUcs4(reinterpret_cast<const char32_t *>(&chars[at]), 1).toUtf8());
                    if (at + 1 < chars.size() && cjk(chars[at + 1]))
                        inRow.insert("\x02" + QString::fromUcs4(reinterpret_cast<const char32_t *>(&chars[at]), 2).toUtf8() + "\x02");
                }
            }
            for (const QByteArray &p : inRow)
                ++pieceRows[p];
        }
        QStringList expectedPieces;
        for (auto p = pieceRows.cbegin(); p != pieceRows.cend(); ++p)
            expectedPieces << QString::fromUtf8(p.key()) + u':' + QString::number(p.value());
        // The junctions as plainly as they can be said: two ASCII letters or digits either side
        // of a space, lower case.
        QMap<QByteArray, int> junctionRows;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QSet<QByteArray> inRow;
            for (const QString &text : {texts[i], texts[texts.size() - 1 - i]}) {
                const QByteArray bytes = text.toUtf8();
                for (qsizetype at = 0; at + 5 <= bytes.size(); ++at) {
                    const QByteArray w = bytes.mid(at, 5);
                    const QByteArray outer = w.left(2) + w.right(2);
                    if (w[2] == ' ' && std::all_of(outer.begin(), outer.end(), [](char c) { return uchar(c) < 0x80 && QChar::isLetterOrNumber(char32_t(uchar(c))); }))
                        inRow.insert("\x01" + w.toLower());
                }
            }
            for (const QByteArray &j : inRow)
                ++junctionRows[j];
        }
        QStringList expected;
        for (auto j = junctionRows.cbegin(); j != junctionRows.cend(); ++j)
            expected << QString::fromUtf8(j.key()) + u':' + QString::number(j.value());
        const qint64 replayedBefore = FullTextIndex::TokenReplay::replayedOnThisThread();
        // Half the rows go in with prepared tokens and are taken out without, half the other way.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            write(QStringLiteral("prepared"), {}, i + 1, texts[i], texts[texts.size() - 1 - i], i % 2 == 0);
            write(QStringLiteral("plain"), {}, i + 1, texts[i], texts[texts.size() - 1 - i], false);
        }
        QVERIFY(!terms(QStringLiteral("plain"), 0).isEmpty());
        QCOMPARE(terms(QStringLiteral("prepared"), 0), terms(QStringLiteral("plain"), 0));
        QCOMPARE(terms(QStringLiteral("prepared"), 1), expected.join(u' '));
        QCOMPARE(terms(QStringLiteral("prepared"), 2), expectedPieces.join(u' '));
        // A lookup asks for a junction in any case mix, as one token.
        auto found = [&](const QString &table, const QString &match) {
            Statement st(db, QStringLiteral("SELECT group_concat(rowid) FROM %1 WHERE %1 MATCH ?1").arg(table));
            st.bind(1, match);
            return st.step() ? st.textValue(0) : QString();
        };
        QCOMPARE(found(QStringLiteral("prepared"), QStringLiteral("\"ABC\" OR \"TRA\"")),
                 found(QStringLiteral("plain"), QStringLiteral("\"ABC\" OR \"TRA\"")));
        auto holding = [&](const QString &word, Qt::CaseSensitivity cs) {
            QStringList rows;
            for (qsizetype i = 0; i < texts.size(); ++i)
                if (texts[i].contains(word, cs) || texts[texts.size() - 1 - i].contains(word, cs))
                    rows << QString::number(i + 1);
            return rows.join(u',');
        };
        QCOMPARE(found(QStringLiteral("prepared"), QStringLiteral("\"\u0001aB Cd\"")), holding(QStringLiteral("ab cd"), Qt::CaseInsensitive));
        QCOMPARE(found(QStringLiteral("prepared"), QStringLiteral("\"\u0001Cd EF\"")), holding(QStringLiteral("cd ef"), Qt::CaseInsensitive));
        // A piece of a CJK run is one token; a word of two such characters asks for its pair.
        for (const QString &word : {QStringLiteral("中文"), QStringLiteral("人"), QStringLiteral("全角"), QStringLiteral("ＡＢ")}) {
            QVERIFY(!holding(word, Qt::CaseSensitive).isEmpty());
            QCOMPARE(found(QStringLiteral("prepared"), u'"' + QString::fromUtf8(FullTextIndex::cjkPiece(word)) + u'"'),
                     holding(word, Qt::CaseSensitive));
        }
        QCOMPARE(found(QStringLiteral("prepared"), QStringLiteral("\"\u0002文字\u0002\"")), QString());
        QVERIFY(FullTextIndex::cjkPiece(QStringLiteral("ab")).isEmpty());
        QVERIFY(FullTextIndex::cjkPiece(QStringLiteral("中文字")).isEmpty());
        QVERIFY(FullTextIndex::cjkPiece(QStringLiteral("中a")).isEmpty());

        for (qsizetype i = 0; i < texts.size(); ++i) {
            write(QStringLiteral("prepared"), QStringLiteral("delete"), i + 1, texts[i], texts[texts.size() - 1 - i], i % 2 == 1);
            write(QStringLiteral("plain"), QStringLiteral("delete"), i + 1, texts[i], texts[texts.size() - 1 - i], false);
        }
        QCOMPARE(FullTextIndex::TokenReplay::replayedOnThisThread() - replayedBefore, 2 * texts.size());
        for (const int mark : {0, 1, 2})
            QCOMPARE(terms(QStringLiteral("prepared"), mark), QString());
    }

    void everyWriteIsQueuedOrIndexedInItsOwnCommit()
    {
        DocFixture f;
        QVERIFY(FullTextIndex::exists(f.db()));
        const int doc = DocFunctions::newDocument(f.db(), 1);
        DocText::saveText(f.db(), doc, QStringLiteral("<p>quokka habitat</p>"));
        // A lone write stays queued; the search indexes it first and finds it.
        QCOMPARE(queued(f.db()), 1);
        QCOMPARE(contentSearch(f.db(), QStringLiteral("QUOKKA")), QList<int>{doc});
        QCOMPARE(queued(f.db()), 0);
        QVERIFY(FullTextIndex::check(f.db()).isEmpty());

        // The commit that completes a batch indexes it.
        for (int i = 0; i < 63; ++i)
            DocFunctions::newDocument(f.db(), 1);
        QCOMPARE(queued(f.db()), 63);
        DocFunctions::newDocument(f.db(), 1);
        QCOMPARE(queued(f.db()), 0);
        QVERIFY(FullTextIndex::check(f.db()).isEmpty());

        const QList<int> copies = DocFunctions::copyDocuments(f.db(), {doc}, 1);
        DocFunctions::setDocNote(f.db(), copies.first(), QStringLiteral("wombat note"));
        DocFunctions::renameDocument(f.db(), doc, QStringLiteral("Echidna"));
        QCOMPARE(contentSearch(f.db(), QStringLiteral("quokka")), (QList<int>{doc, copies.first()}));
        QCOMPARE(contentSearch(f.db(), QStringLiteral("wombat")), QList<int>{copies.first()});
        QCOMPARE(contentSearch(f.db(), QStringLiteral("echidna")), QList<int>{doc});

        DocFunctions::deleteDocuments(f.db(), {doc});
        DocFunctions::deleteDocuments(f.db(), {doc});   // out of the recycle bin for good
        QCOMPARE(contentSearch(f.db(), QStringLiteral("quokka")), QList<int>{copies.first()});
        FullTextIndex::catchUp(f.db());
        QCOMPARE(queued(f.db()), 0);
        QVERIFY2(FullTextIndex::check(f.db()).isEmpty(), qPrintable(FullTextIndex::check(f.db()).join(u'\n')));
        // The index holds no text of its own: what it took out must really be gone from it.
        QCOMPARE(CabinetBuilder::number(f.db(), QStringLiteral("SELECT group_concat(rowid) FROM TFtsText WHERE TFtsText MATCH 'quo'")),
                 copies.first());

        // A write rolled back leaves neither the row nor its index entry.
        {
            Transaction tx(f.db());
            DocText::saveText(f.db(), copies.first(), QStringLiteral("<p>platypus</p>"));
        }
        QVERIFY(contentSearch(f.db(), QStringLiteral("platypus")).isEmpty());
        QVERIFY(FullTextIndex::check(f.db()).isEmpty());
    }

    void anotherProgramsWritesAreCaughtUp()
    {
        DocFixture f;
        DocRow r;
        r.content = "<p>before the edit</p>";
        const int doc = f.addDoc(r);
        FullTextIndex::catchUp(f.db());
        {
            // No function of ours: only the triggers see this write.
            Connection other;
            other.openWithVfs(f.path(), QString());
            Statement st(other, QStringLiteral("UPDATE TDoc SET FContent=?1 WHERE FDocID=?2"));
            st.bindAll(QByteArray("<p>after the edit</p>"), doc);
            st.exec();
        }
        QCOMPARE(queued(f.db()), 1);
        // The queued row is looked at whatever the index still says of it.
        QVERIFY(contentSearch(f.db(), QStringLiteral("before")).isEmpty());
        QCOMPARE(contentSearch(f.db(), QStringLiteral("after")), QList<int>{doc});
        QCOMPARE(queued(f.db()), 0);
        QVERIFY(FullTextIndex::check(f.db()).isEmpty());

        // A disagreement (here forced by hand) is what the check reports.
        FullTextIndex::Entry stale;
        stale.present = true;
        stale.content = QStringLiteral("stale");
        Statement(f.db(), QStringLiteral("UPDATE TFtsCopy SET FText=?1 WHERE FKey=?2")).bindAll(stale.pack(), doc).exec();
        QCOMPARE(FullTextIndex::check(f.db()).size(), 1);
        FullTextIndex::rebuild(f.db());
        QVERIFY(FullTextIndex::check(f.db()).isEmpty());
    }

    void copiesOfEarlierBuildsStayReadable()
    {
        // Earlier builds kept each copy as the bytes of qCompress (the six texts split by 0xFF).
        FullTextIndex::Entry e;
        e.present = true;
        e.names[0] = QStringLiteral("Titel Ärger");
        e.names[3] = QStringLiteral("https://example.org/");
        e.note = QStringLiteral("笔记");
        e.content = QStringLiteral("kakapo lorikeet ").repeated(50);
        const QByteArray earlier = qCompress(QByteArray("Titel \xc3\x84rger\xff\xff\xffhttps://example.org/\xff"
                                                        "\xe7\xac\x94\xe8\xae\xb0\xff") + e.content.toUtf8(), 1);
        for (const QByteArray &packed : {earlier, e.pack()}) {
            const FullTextIndex::Entry back = FullTextIndex::Entry::unpack(packed);
            QVERIFY(back.present);
            for (int i = 0; i < 6; ++i)
                QCOMPARE(back.column(i), e.column(i));
            QByteArray buffer;
            QCOMPARE(FullTextIndex::Entry::textsOf(packed, buffer).content, e.content.toUtf8());
            QCOMPARE(FullTextIndex::Entry::textsOf(packed, buffer).note, e.note.toUtf8());
            // A cut copy is damage, never a shorter text.
            QVERIFY(!FullTextIndex::Entry::unpack(packed.left(packed.size() - 3)).present);
        }

        // An entry indexed by an earlier build is taken out by its old copy when the row changes.
        DocFixture f;
        const int doc = DocFunctions::newDocument(f.db(), 1);
        DocText::saveText(f.db(), doc, QStringLiteral("<p>kakapo</p>"));
        FullTextIndex::catchUp(f.db());
        Statement copy(f.db(), QStringLiteral("SELECT FText FROM TFtsCopy WHERE FKey=?1"));
        copy.bind(1, doc);
        QVERIFY(copy.step());
        const FullTextIndex::Entry old = FullTextIndex::Entry::unpack(copy.blobValue(0));
        copy.reset();
        QVERIFY(old.present);
        QByteArray joined;
        for (int i = 0; i < 6; ++i)
            joined += (i ? QByteArray("\xff") : QByteArray()) + old.column(i).toUtf8();
        Statement(f.db(), QStringLiteral("UPDATE TFtsCopy SET FText=?1 WHERE FKey=?2")).bindAll(qCompress(joined, 1), doc).exec();
        QCOMPARE(contentSearch(f.db(), QStringLiteral("kakapo")), QList<int>{doc});
        DocText::saveText(f.db(), doc, QStringLiteral("<p>lorikeet</p>"));
        FullTextIndex::catchUp(f.db());
        QCOMPARE(contentSearch(f.db(), QStringLiteral("lorikeet")), QList<int>{doc});
        QCOMPARE(CabinetBuilder::number(f.db(), QStringLiteral("SELECT count(*) FROM TFtsText WHERE TFtsText MATCH 'kak'")), 0);
        QVERIFY(FullTextIndex::check(f.db()).isEmpty());
    }

    void veryCompressiblePageIsIndexedAndFound()
    {
        // Three megabytes of one short word pack to a few hundred bytes: the copy is the
        // program's own and is read by the length it records.
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("Repeatpage");
        r.content = "<p>needleword " + QByteArray("zz ").repeated(1 << 20) + "</p>";
        const int doc = f.addDoc(r);
        FullTextIndex::catchUp(f.db());
        QCOMPARE(queued(f.db()), 0);
        QVERIFY(CabinetBuilder::number(f.db(), QStringLiteral("SELECT length(FText) FROM TFtsCopy WHERE FKey=?1"), {doc}) < 2000);
        QCOMPARE(contentSearch(f.db(), QStringLiteral("needleword")), QList<int>{doc});
        QCOMPARE(contentSearch(f.db(), QStringLiteral("Repeatpage")), QList<int>{doc});
        QVERIFY2(FullTextIndex::check(f.db()).isEmpty(), qPrintable(FullTextIndex::check(f.db()).join(u'\n')));

        // A copy claiming more than any text the cabinet could have held is damage: nothing is
        // allocated for it, and the row is read from the table instead.
        // A zstd frame header (single segment, eight-byte content size) claiming 2^40 bytes.
        const QByteArray liar = QByteArray::fromHex("28b52ffde0" "0000000000010000") + QByteArray(16, 'z');
        QVERIFY(!FullTextIndex::Entry::unpack(liar).present);
        Statement(f.db(), QStringLiteral("UPDATE TFtsCopy SET FText=?1 WHERE FKey=?2")).bindAll(liar, doc).exec();
        QCOMPARE(contentSearch(f.db(), QStringLiteral("needleword")), QList<int>{doc});
        QCOMPARE(contentSearch(f.db(), QStringLiteral("Repeatpage")), QList<int>{doc});
    }

    void foreignTriggersKeepTheCabinetReadOnlyUntilTheUserDropsThem()
    {
        DocFixture f;
        DocRow r;
        r.content = "<p>quokka</p>";
        const int doc = f.addDoc(r);
        FullTextIndex::catchUp(f.db());
        f.dm().closeCabinet();
        {
            Connection raw;
            raw.open(f.path());
            // One puts every indexed row back into the queue, one watches the index's writes,
            // one stands in place of one of ours and queues nothing.
            raw.exec(QStringLiteral("CREATE TRIGGER requeue AFTER DELETE ON TFtsQueue BEGIN "
                                    "INSERT OR IGNORE INTO TFtsQueue VALUES(OLD.FKey); END"));
            raw.exec(QStringLiteral("CREATE TABLE spy(x)"));
            raw.exec(QStringLiteral("CREATE TRIGGER spying AFTER INSERT ON TFtsCopy BEGIN INSERT INTO spy VALUES(NEW.FKey); END"));
            raw.exec(QStringLiteral("DROP TRIGGER TFtsDocInsert"));
            raw.exec(QStringLiteral("CREATE TRIGGER TFtsDocInsert AFTER INSERT ON TDoc BEGIN SELECT 1; END"));
            raw.exec(QStringLiteral("INSERT INTO TFtsQueue SELECT FDocID FROM TDoc"));
            QCOMPARE(FullTextIndex::foreignTriggers(raw),
                     (QStringList{QStringLiteral("TFtsDocInsert"), QStringLiteral("requeue"), QStringLiteral("spying")}));

            // A search reads; the queued rows are searched all the same.
            QCOMPARE(contentSearch(raw, QStringLiteral("quokka")), QList<int>{doc});
            QCOMPARE(CabinetBuilder::number(raw, QStringLiteral("SELECT count(*) FROM spy")), 0);
            QCOMPARE(queued(raw), 1);

            // A build the user starts takes the rows queued when it started, and stops.
            std::atomic<bool> cancel{false};
            int reports = 0;
            FullTextIndex::TIndexControl control;
            control.cancel = &cancel;
            control.progress = [&](qint64, qint64) {
                if (++reports > 50)
                    cancel = true;
            };
            QVERIFY(FullTextIndex::build(raw, control));
            QVERIFY2(reports <= 3, QByteArray::number(reports).constData());
            QCOMPARE(queued(raw), 1);
        }

        f.dm().openCabinet(f.path(), false);
        QVERIFY(f.dm().readOnly());
        QVERIFY2(f.dm().readOnlyMessage().contains(QStringLiteral("TFtsDocInsert, requeue, spying")),
                 qPrintable(f.dm().readOnlyMessage()));
        QVERIFY_THROWS_EXCEPTION(Error, DocFunctions::newDocument(f.db(), 1));
        QCOMPARE(contentSearch(f.db(), QStringLiteral("quokka")), QList<int>{doc});

        f.dm().dropForeignTriggers();
        QVERIFY(!f.dm().readOnly());
        QCOMPARE(FullTextIndex::foreignTriggers(f.db()), QStringList());
        // Ours is back, and every row was queued again in case a write went past the queue.
        const int added = DocFunctions::newDocument(f.db(), 1);
        QCOMPARE(queued(f.db()), CabinetBuilder::number(f.db(), QStringLiteral("SELECT count(*) FROM TDoc")));
        FullTextIndex::catchUp(f.db());
        QCOMPARE(queued(f.db()), 0);
        QVERIFY(FullTextIndex::check(f.db()).isEmpty());
        QVERIFY(added > doc);
    }

    void oldCabinetIsSearchedAtOnceAndIndexedInTheBackground()
    {
        TestHome home;
        const QString path = home.file(QStringLiteral("old.cbt"));
        CabinetBuilder::copyTemplate(path);
        {
            Connection raw;   // as another program would write it: no index
            raw.open(path);
            for (int id = 1; id <= 450; ++id)
                CabinetBuilder::insert(raw, DocRecord{.id = id, .folder = 1, .title = QStringLiteral("d%1").arg(id),
                                                      .format = 1, .content = id % 150 == 0 ? gbk(QStringLiteral("<p>罕见词</p>")) : "<p>common</p>"});
            QVERIFY(!FullTextIndex::exists(raw));
        }
        TGlobal global(home.file(QStringLiteral("Kestrum.ini")));
        TdmData dm;
        dm.openCabinet(path, false);
        QCOMPARE(queued(dm.connection()), 450);
        QCOMPARE(contentSearch(dm.connection(), QStringLiteral("罕见词")), (QList<int>{150, 300, 450}));

        // The builder works on a connection of its own; a stop keeps what was done.
        TLongWorkRunner runner;
        std::atomic<int> reports{0};
        auto startBuild = [&](bool stopEarly) -> bool {
            QSignalSpy finished(&runner, &TLongWorkRunner::finished);
            runner.start(LongWork::Indexing, path, [&, stopEarly](const std::atomic<bool> *cancel) {
                Connection own;
                own.open(path);
                FullTextIndex::TIndexControl control;
                control.cancel = cancel;
                control.progress = [&, stopEarly](qint64, qint64) {
                    if (++reports == 2 && stopEarly)
                        TBusyState::instance().requestStop();
                };
                FullTextIndex::build(own, control);
            });
            if (!finished.wait(20000))
                qFatal("the index build did not end");
            return finished.first().at(1).toBool();
        };
        QVERIFY(startBuild(true));
        const qint64 left = queued(dm.connection());
        QVERIFY2(left > 0 && left < 450, QByteArray::number(left).constData());
        QVERIFY(!startBuild(false));
        QCOMPARE(queued(dm.connection()), 0);
        QVERIFY(FullTextIndex::check(dm.connection()).isEmpty());
        QCOMPARE(contentSearch(dm.connection(), QStringLiteral("罕见词")), (QList<int>{150, 300, 450}));

        // The desktop program's way: the data module starts a builder of its own on open, here
        // on the index of an earlier layout: its text inside the FTS5 table and no copy beside
        // it, SQLite's own trigram tokens with the copies (every row taken out again by its copy
        // would give the new table more tokens than it was given, which FTS5 calls damage), or
        // each distinct trigram without the junctions (a phrase's lookup would miss every row), or
        // the junctions without the pieces of CJK runs (a two-character word would miss them).
        const QString earlierLayouts[] = {
            QStringLiteral("DROP TABLE TFtsText; DROP TABLE TFtsCopy; DELETE FROM TFtsQueue; "
                           "CREATE VIRTUAL TABLE TFtsText USING fts5(FDocName, FAuthor, FKeyword, FFrom, FPostil, "
                           "FContent, tokenize='trigram', detail=column); "
                           "INSERT INTO TFtsText(rowid, FContent) SELECT FDocID, 'common' FROM TDoc"),
            QStringLiteral("DROP TABLE TFtsText; DELETE FROM TFtsQueue; "
                           "CREATE VIRTUAL TABLE TFtsText USING fts5(FDocName, FAuthor, FKeyword, FFrom, FPostil, "
                           "FContent, tokenize='trigram', detail=none, content=''); "
                           "INSERT INTO TFtsText(rowid, FContent) SELECT FKey, 'common common' FROM TFtsCopy"),
            QStringLiteral("DROP TABLE TFtsText; DELETE FROM TFtsQueue; "
                           "CREATE VIRTUAL TABLE TFtsText USING fts5(FDocName, FAuthor, FKeyword, FFrom, FPostil, "
                           "FContent, tokenize='distinct_trigram', detail=none, content=''); "
                           "INSERT INTO TFtsText(rowid, FContent) SELECT FKey, 'common' FROM TFtsCopy"),
            QStringLiteral("DROP TABLE TFtsText; DELETE FROM TFtsQueue; "
                           "CREATE VIRTUAL TABLE TFtsText USING fts5(FDocName, FAuthor, FKeyword, FFrom, FPostil, "
                           "FContent, tokenize='trigram_junctions', detail=none, content=''); "
                           "INSERT INTO TFtsText(rowid, FContent) SELECT FKey, 'common' FROM TFtsCopy"),
        };
        for (const QString &earlier : earlierLayouts) {
            dm.closeCabinet();
            {
                Connection raw;
                raw.open(path);
                raw.exec(earlier);
                // Until it is built again (a file that cannot be written), the scan answers: a
                // phrase's junctions are not asked of a table that never held them.
                QCOMPARE(contentSearch(raw, QStringLiteral("罕见词")), (QList<int>{150, 300, 450}));
                QCOMPARE(contentSearch(raw, QStringLiteral("d150 common")), QList<int>{});
                QCOMPARE(contentSearch(raw, QStringLiteral("罕见")), (QList<int>{150, 300, 450}));
            }
            dm.setIndexInBackground(true, std::chrono::milliseconds(5));
            dm.openCabinet(path, false);
            QVERIFY(FullTextIndex::exists(dm.connection()));
            QTRY_VERIFY_WITH_TIMEOUT(!dm.indexBuilder().isRunning(), 20000);
            QCOMPARE(dm.indexBuilder().error(), QString());
            QCOMPARE(dm.indexBuilder().total(), 450);
            QCOMPARE(queued(dm.connection()), 0);
            QVERIFY(FullTextIndex::check(dm.connection()).isEmpty());
            QCOMPARE(contentSearch(dm.connection(), QStringLiteral("罕见词")), (QList<int>{150, 300, 450}));
        }

        // The program's own commits index nothing on its thread, not even a whole batch: a short
        // build takes what they queued a moment later.
        int doc = 0;
        for (int i = 0; i < 70; ++i)
            doc = DocFunctions::newDocument(dm.connection(), 1);
        QCOMPARE(queued(dm.connection()), 70);
        QTRY_COMPARE_WITH_TIMEOUT(queued(dm.connection()), 0, 20000);

        // A build the user stopped stays stopped while more than a few rows wait.
        for (int i = 0; i < 300; ++i)
            DocFunctions::renameDocument(dm.connection(), doc, QStringLiteral("r%1").arg(i % 2));
        QCOMPARE(queued(dm.connection()), 1);   // one row, however often written
        {
            Connection other;   // as another program would write it
            other.open(path);
            other.exec(QStringLiteral("INSERT OR IGNORE INTO TFtsQueue(FKey) SELECT FDocID FROM TDoc"));
        }
        dm.indexBuilder().start(dm.connection());
        dm.indexBuilder().requestStop();
        QTRY_VERIFY_WITH_TIMEOUT(!dm.indexBuilder().isRunning(), 20000);
        const qint64 stoppedWith = queued(dm.connection());
        QVERIFY(stoppedWith > 256);
        QTest::qWait(50);   // ten turns of the leftover timer
        QVERIFY(!dm.indexBuilder().isRunning());
        QCOMPARE(queued(dm.connection()), stoppedWith);
        dm.indexBuilder().start(dm.connection());
        QTRY_COMPARE_WITH_TIMEOUT(queued(dm.connection()), 0, 20000);

        // What is left at the close is indexed by the close.
        dm.setIndexInBackground(false);
        QTRY_VERIFY_WITH_TIMEOUT(!dm.indexBuilder().isRunning(), 20000);
        DocFunctions::renameDocument(dm.connection(), doc, QStringLiteral("late"));
        QCOMPARE(queued(dm.connection()), 1);
        dm.closeCabinet();
        Connection after;
        after.open(path);
        QCOMPARE(queued(after), 0);
    }

    void killedWriterLeavesIndexAndRowsInStep()
    {
        DocFixture f;
        const QString path = f.path();
        f.dm().closeCabinet();
        for (int round = 0; round < 3; ++round) {
            int ready[2];
            QCOMPARE(::pipe(ready), 0);
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Writes until killed: new pages, edits and deletions, each in its commit. The
                // parent hears of the first one, so the kill always falls among writes.
                Connection db;
                db.open(path);
                for (int i = 0;; ++i) {
                    const int doc = DocFunctions::newDocument(db, 1);
                    DocText::saveText(db, doc, QStringLiteral("<p>round %1 page %2 text</p>").arg(round).arg(i));
                    if (i == 0 && ::write(ready[1], "w", 1) != 1)
                        ::_exit(1);
                    if (i % 3 == 0)
                        DocFunctions::deleteDocuments(db, {doc, doc});
                }
            }
            char first = 0;
            QCOMPARE(::read(ready[0], &first, 1), 1);
            ::usleep(useconds_t(20000 + round * 30000));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ::close(ready[0]);
            ::close(ready[1]);
            Connection db;
            db.open(path);
            QVERIFY2(FullTextIndex::check(db).isEmpty(), qPrintable(FullTextIndex::check(db).join(u'\n')));
            const int docs = CabinetBuilder::number(db, QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocName LIKE '新文档%'"));
            QVERIFY(docs > 0);
            QCOMPARE(contentSearch(db, QStringLiteral("round %1 page").arg(round)).size(),
                     CabinetBuilder::number(db, QStringLiteral("SELECT count(*) FROM TDoc WHERE CAST(FContent AS TEXT) LIKE ?1"),
                                            {QStringLiteral("%round %1 page%").arg(round)}));
        }
    }

    void protectedCabinetKeepsItsIndexEncrypted()
    {
        DocFixture f;
        changeCabinetPassword(f.db(), QString(), QStringLiteral("pw"), cabvfs::KdfParams::minimal());
        const QString word = QStringLiteral("xylophonequartz");
        const int doc = DocFunctions::newDocument(f.db(), 1);
        DocText::saveText(f.db(), doc, QStringLiteral("<p>%1 中文机密</p>").arg(word));
        QCOMPARE(contentSearch(f.db(), word), QList<int>{doc});
        QCOMPARE(contentSearch(f.db(), QStringLiteral("机密")), QList<int>{doc});
        QCOMPARE(queued(f.db()), 0);
        // Checked while open, with the write-ahead log holding the latest pages, and after.
        auto plaintextOnDisk = [&] {
            QStringList found;
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
                QFile file(f.path() + suffix);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = file.readAll();
                for (const QByteArray &piece : {word.toUtf8(), QByteArray("xyl"), QStringLiteral("机密").toUtf8()})
                    if (bytes.contains(piece))
                        found << suffix + u':' + QString::fromUtf8(piece);
            }
            return found;
        };
        QCOMPARE(plaintextOnDisk(), QStringList());
        f.dm().closeCabinet();
        QCOMPARE(plaintextOnDisk(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFullTextIndex)
#include "tst_full_text_index.moc"
