#pragma once
// The index's tokenizer: SQLite's trigram tokenizer, each distinct token of a document yielded
// once, and the junctions of its words.
//
// The index keeps tokens and row keys only (detail=none), so it records each distinct trigram of
// a row once, however often the text repeats it: a 60 KB page gives some 60,000 tokens and only a
// few thousand distinct ones, yet every repeat went through the tokenizer's case folding and
// FTS5's hash on the thread that holds the write lock. In document mode this tokenizer yields the
// tokens SQLite's trigram tokenizer makes, each distinct one once; in query mode it is SQLite's
// tokenizer unchanged, so the index holds and matches the same trigrams as with "trigram".
//
// Without positions, trigrams cannot tell a phrase from its words found apart: three words each
// in a quarter of the documents leave some 2 % of them to read for a phrase that one holds. So
// the tokenizer also yields a junction for each blank between words: the two characters either
// side of a space, where all four are ASCII letters or digits, case folded, behind a mark byte
// ("\x01ab cd"). Every text holding a phrase holds its junctions; a search adds them to its
// lookup and reads almost only the documents that hold the phrase. A junction is six bytes
// starting with the mark, where a trigram is three characters, so the two never meet; in query
// mode a junction is one token. ASCII bytes are whole characters in UTF-8 and in any other
// bytes, so a text SQLite reads its own way has its junctions all the same.
//
// Chinese words are mostly of two characters, one-character words are common, and trigrams
// answer neither. So a run of CJK characters (CJK scripts as ICU assigns them: Han, kana,
// Hangul, Bopomofo and the punctuation they share; full-width forms) also yields each pair of
// neighbours in it ("\x02中文\x02") and each character ("\x02中"), as they are, unfolded: the
// searches fold only ASCII, and these characters have no ASCII form, so a row holding the piece
// holds the word itself. A pair is four characters and a single two, against a trigram's three
// and a junction's six, and both start with a mark of their own, so no token of one kind can be
// one of another. In query mode either is one token.
//
// A writer that prepares a row on another thread (PreparedIndexRow.h) works out the distinct
// tokens of its texts there (distinctTokens), and the tokenizer replays that list when it is
// given a text byte for byte equal to the one the list came from; any other text (the old texts
// of a row taken out, a row the queue's drain reads) is tokenized on the spot. Either way the
// trigrams come from the text's characters folded as SQLite folds them (SQLite is asked once for
// each character beyond ASCII), three in a row, without a call into SQLite per token; a text
// SQLite reads in a way of its own (a NUL, bytes that are not UTF-8) goes through its tokenizer.
//
// Yielding each token once is part of the index's layout, not only a saving: FTS5 keeps the
// number of tokens of each column in its totals and calls the index damaged when a row taken out
// gives more tokens than it put in. Every writer of the table must therefore count alike, which a
// name of its own ensures: a SQLite without it cannot write the table at all.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct sqlite3;

namespace kestrum::FullTextIndex {

// One text and its distinct tokens, in the order of their first appearance. Kept for every page
// of a batch until it commits, so as small as it goes: a token is three characters, a junction
// or a piece of a CJK run.
struct TextTokens
{
    QByteArray text;          // UTF-8, as the index is given it
    QByteArray tokens;        // the tokens, end to end
    QByteArray lengths;       // the length of each in bytes (at most 12)

    void append(QByteArrayView token)
    {
        tokens.append(token);
        lengths.append(char(token.size()));
    }
};

// The index's tokenizer.
inline constexpr char kIndexTokenizer[] = "trigram_cjk_pairs";
// The tokenizers of the layouts before, without the CJK pieces and without junctions either:
// registered still, so that their tables can be dropped.
inline constexpr char kTrigramJunctions[] = "trigram_junctions";
inline constexpr char kDistinctTrigram[] = "distinct_trigram";

inline constexpr char kJunctionMark = '\x01';
inline constexpr int kJunctionBytes = 6;
inline constexpr char kCjkMark = '\x02';

// The distinct tokens the index's tokenizer (default options) makes of UTF8: the trigrams
// SQLite's trigram tokenizer makes, then the junctions. Any thread. Throws Error when SQLite has
// no FTS5.
TextTokens distinctTokens(const QByteArray &utf8);

// Whether TOKEN, a string of a lookup, is a junction: the mark, two ASCII letters or digits, a
// space, two more.
bool isJunction(QByteArrayView token);

// Whether C is a character of a CJK run, as the index's tokenizer reads runs.
bool isCjk(char32_t c);

// The index token for WORD, one or two characters of a CJK run (as isCjk says), or empty when
// WORD is not such a word.
QByteArray cjkPiece(const QString &word);

// The index token whose rows hold WORD exactly as the searches' byte test finds it, or empty
// when no token does: the piece of a word of one or two CJK characters, or the trigram of three
// CJK characters that have no case (SQLite's tokenizer folds a trigram's case, the byte test
// ASCII letters only, so a trigram with a cased character stands for more than the word).
QByteArray wholeWordToken(const QString &word);

// Whether TOKEN, a string of a lookup, is a piece of a CJK run as the tokenizer yields it.
bool isCjkPiece(QByteArrayView token);

// Registers the tokenizers on a connection: every connection, as it opens, before it touches the
// index. Nothing when SQLite has no FTS5 or the connection has them already.
void registerTokenizers(sqlite3 *db);

// While one lives, the index's tokenizers on this thread replay TEXTS' tokens for the texts
// they hold. The texts must outlive it.
class TokenReplay
{
public:
    TokenReplay(const TextTokens *texts, int count);
    ~TokenReplay();
    TokenReplay(const TokenReplay &) = delete;
    TokenReplay &operator=(const TokenReplay &) = delete;

    // Texts replayed on this thread so far (to tell that the prepared tokens are used).
    static qint64 replayedOnThisThread();

private:
    const TextTokens *m_previous;
    int m_previousCount;
};

} // namespace kestrum::FullTextIndex
