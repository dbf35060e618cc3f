#include "store/fulltext/TrigramTokens.h"

#include "core/Error.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace kestrum::FullTextIndex {

namespace {

const char kTrigram[] = "trigram";

// A junction's key among the trigrams' (which use the low 63 bits).
constexpr quint64 kJunctionKey = quint64(1) << 63;

// The characters either side of a junction's blank: ASCII letters and digits. Punctuation
// ("), a") would add as many junctions again to a page of code and narrow few phrases.
bool isWordByte(uchar b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

fts5_api *fts5Of(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(st, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    return api;
}

// The characters of CJK runs: those of the CJK scripts by ICU, and those of the blocks they share
// with no script of their own (the prolonged sound mark, the ideographic full stop) or that hold
// the full-width forms. The ideographic space ends a run like any blank.
bool cjkByIcu(char32_t c)
{
    if ((c >= 0x3001 && c <= 0x30FF) || (c >= 0xFF01 && c <= 0xFFEE))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(UChar32(c), &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
    case USCRIPT_BOPOMOFO:
        return U_SUCCESS(status);
    default:
        return false;
    }
}

// SQLite's own trigram tokenizer as a connection holds it.
struct Builtin
{
    void *context = nullptr;
    fts5_tokenizer calls{};
};

bool findBuiltin(fts5_api *api, Builtin &out)
{
    return api && api->xFindTokenizer(api, kTrigram, &out.context, &out.calls) == SQLITE_OK;
}

// --- distinct tokens, off the write lock ---------------------------------------------------------

// SQLite's tokenizer, reached through a private database that is never closed (its tokenizers
// live as long as it does), and one instance of it per thread.
const Builtin &processBuiltin()
{
    static Builtin builtin;
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK
            || !findBuiltin(fts5Of(db), builtin)) {
            sqlite3_close_v2(db);
            builtin = {};
        }
    });
    return builtin;
}

// The next character of a text as SQLite's trigram tokenizer reads it, or false for one it reads
// in a way of its own (bytes that are not UTF-8, a NUL, U+FFFE or U+FFFF).
bool nextChar(const uchar *&p, const uchar *end, char32_t &c)
{
    const uchar b = *p++;
    if (b < 0x80) {
        c = b;
        return b != 0;
    }
    int more = 0;
    char32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
        more = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3, c = b & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (end - p < more)
        return false;
    for (int i = 0; i < more; ++i, ++p) {
        if ((*p & 0xC0) != 0x80)
            return false;
        c = c << 6 | (*p & 0x3F);
    }
    return c >= least && c <= 0x10FFFF && (c & 0xFFFFF800) != 0xD800 && (c & 0xFFFFFFFE) != 0xFFFE;
}

void appendUtf8(QByteArray &to, char32_t c)
{
    if (c < 0x80) {
        to.append(char(c));
    } else if (c < 0x800) {
        to.append(char(0xC0 | c >> 6)).append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        to.append(char(0xE0 | c >> 12)).append(char(0x80 | (c >> 6 & 0x3F))).append(char(0x80 | (c & 0x3F)));
    } else {
        to.append(char(0xF0 | c >> 18)).append(char(0x80 | (c >> 12 & 0x3F)));
        to.append(char(0x80 | (c >> 6 & 0x3F))).append(char(0x80 | (c & 0x3F)));
    }
}

// Three characters in one word (21 bits each): never 0, since no text with a NUL gets here.
class TrigramSet
{
public:
    // Empty, sized for EXPECTED keys; the memory of a larger text before is given back.
    void reset(std::size_t expected)
    {
        std::size_t size = 256;
        while (size < expected * 2)
            size *= 2;
        std::vector<quint64>(size, 0).swap(m_slots);
        m_used = 0;
    }

    bool insert(quint64 key)
    {
        if (m_used * 2 >= m_slots.size())
            grow();
        return place(key);
    }

private:
    bool place(quint64 key)
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = std::size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == 0) {
                m_slots[i] = key;
                ++m_used;
                return true;
            }
            if (m_slots[i] == key)
                return false;
        }
    }

    void grow()
    {
        std::vector<quint64> old(m_slots.size() * 2, 0);
        old.swap(m_slots);
        m_used = 0;
        for (const quint64 k : old) {
            if (k)
                place(k);
        }
    }

    std::vector<quint64> m_slots;
    std::size_t m_used = 0;
};

class ThreadTokenizer
{
public:
    ThreadTokenizer()
    {
        const Builtin &b = processBuiltin();
        if (b.calls.xCreate && b.calls.xCreate(b.context, nullptr, 0, &m_instance) != SQLITE_OK)
            m_instance = nullptr;
    }
    ~ThreadTokenizer()
    {
        if (m_instance)
            processBuiltin().calls.xDelete(m_instance);
    }
    ThreadTokenizer(const ThreadTokenizer &) = delete;
    ThreadTokenizer &operator=(const ThreadTokenizer &) = delete;

    Fts5Tokenizer *instance() const { return m_instance; }

    // Starts the distinct tokens of a text of SIZE bytes.
    void startText(qsizetype size) { m_seen.reset(std::min<std::size_t>(std::size_t(size), 1 << 14)); }

    // The junctions of UTF8 not yet seen in this text, into OUT. ASCII bytes are whole
    // characters in any text, UTF-8 or not, so the bytes are read as they lie.
    void junctions(QByteArrayView utf8, TextTokens &out)
    {
        const auto *text = reinterpret_cast<const uchar *>(utf8.data());
        const qsizetype size = utf8.size();
        auto fold = [](uchar b) { return quint64(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b); };
        for (const uchar *p = text + 2; p + 2 < text + size; ++p) {
            p = static_cast<const uchar *>(std::memchr(p, ' ', std::size_t(text + size - 2 - p)));
            if (!p)
                break;
            if (!isWordByte(p[-2]) || !isWordByte(p[-1]) || !isWordByte(p[1]) || !isWordByte(p[2]))
                continue;
            const quint64 key = kJunctionKey | fold(p[-2]) | fold(p[-1]) << 8 | quint64(' ') << 16 | fold(p[1]) << 24
                | fold(p[2]) << 32;
            if (!m_seen.insert(key))
                continue;
            out.tokens.append(kJunctionMark);
            for (int i = 0; i < 5; ++i)
                out.tokens.append(char(key >> (8 * i)));
            out.lengths.append(char(kJunctionBytes));
        }
    }

    // The pieces of the CJK runs of UTF8 not yet seen in this text, into OUT: each character
    // (its key the character alone) and each pair of neighbours (the two in 42 bits, the second
    // never 0), where a trigram's key has all three characters and so its top 21 bits set. Bytes
    // that are not UTF-8 end a run and are stepped over one by one, so every character whose
    // bytes stand whole in the text is read, as a byte search would find it.
    void cjkPieces(QByteArrayView utf8, TextTokens &out)
    {
        const auto *p = reinterpret_cast<const uchar *>(utf8.data());
        const auto *end = p + utf8.size();
        char32_t previous = 0;   // the character before in the run, 0 at its start
        while (p < end) {
            if (*p < 0x80) {
                previous = 0;
                ++p;
                continue;
            }
            const uchar *start = p;
            char32_t c = 0;
            if (!nextChar(p, end, c)) {
                p = start + 1;
                previous = 0;
                continue;
            }
            if (!isCjk(c)) {
                previous = 0;
                continue;
            }
            if (m_seen.insert(quint64(c))) {
                const qsizetype before = out.tokens.size();
                out.tokens.append(kCjkMark);
                appendUtf8(out.tokens, c);
                out.lengths.append(char(out.tokens.size() - before));
            }
            if (previous && m_seen.insert(quint64(previous) | quint64(c) << 21)) {
                const qsizetype before = out.tokens.size();
                out.tokens.append(kCjkMark);
                appendUtf8(out.tokens, previous);
                appendUtf8(out.tokens, c);
                out.tokens.append(kCjkMark);
                out.lengths.append(char(out.tokens.size() - before));
            }
            previous = c;
        }
    }

    // The tokens SQLite's tokenizer would make of UTF8, each once, into OUT; false for a text
    // this does not read as SQLite does (the caller tokenizes it through SQLite instead). The
    // tokenizer yields each three characters in a row, folded one by one; SQLite is asked only
    // how it folds each character beyond ASCII, once.
    bool distinctTrigrams(QByteArrayView utf8, TextTokens &out)
    {
        const auto *p = reinterpret_cast<const uchar *>(utf8.data());
        const auto *end = p + utf8.size();
        char32_t last[3] = {};
        for (qsizetype read = 1; p < end; ++read) {
            char32_t c = 0;
            if (!nextChar(p, end, c))
                return false;
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            else if (c >= 0x80 && !fold(c))
                return false;
            last[0] = last[1], last[1] = last[2], last[2] = c;
            if (read < 3 || !m_seen.insert(quint64(last[0]) | quint64(last[1]) << 21 | quint64(last[2]) << 42))
                continue;
            const qsizetype before = out.tokens.size();
            for (const char32_t k : last)
                appendUtf8(out.tokens, k);
            out.lengths.append(char(out.tokens.size() - before));
        }
        return true;
    }

private:
    static int firstToken(void *context, int, const char *token, int length, int, int)
    {
        auto *into = static_cast<QByteArray *>(context);
        if (into->isNull())
            *into = QByteArray(token, length);
        return SQLITE_OK;
    }

    // C folded as SQLite folds it: the one token of C followed by two ASCII letters.
    bool fold(char32_t &c)
    {
        if (const auto known = m_folded.constFind(c); known != m_folded.cend()) {
            c = *known;
            return true;
        }
        QByteArray probe;
        appendUtf8(probe, c);
        probe.append("xx");
        QByteArray token;
        if (processBuiltin().calls.xTokenize(m_instance, &token, FTS5_TOKENIZE_DOCUMENT, probe.constData(),
                                             int(probe.size()), firstToken) != SQLITE_OK
            || token.size() < 3 || !token.endsWith("xx"))
            return false;
        const auto *p = reinterpret_cast<const uchar *>(token.constData());
        const auto *end = p + token.size() - 2;
        char32_t folded = 0;
        if (!nextChar(p, end, folded) || p != end)
            return false;
        m_folded.insert(c, folded);
        c = folded;
        return true;
    }

    Fts5Tokenizer *m_instance = nullptr;
    QHash<char32_t, char32_t> m_folded;
    TrigramSet m_seen;
};

// Texts the tokenizer reads in a way of its own go through it, each token remembered: rare enough
// for a plain set. The callbacks run inside SQLite's C frames, which no exception may cross.
struct Collector
{
    TextTokens *out;
    QSet<QByteArray> seen;
};

int collect(void *context, int, const char *token, int length, int, int)
{
    auto *c = static_cast<Collector *>(context);
    try {
        const QByteArray t(token, length);
        if (!c->seen.contains(t)) {
            c->seen.insert(t);
            c->out->append(t);
        }
    } catch (...) {
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

ThreadTokenizer &threadTokenizer()
{
    thread_local ThreadTokenizer tokenizer;
    if (!tokenizer.instance())
        throw Error(QStringLiteral("SQLite has no full-text tokenizer."));
    return tokenizer;
}

// The distinct tokens of a text by SQLite's tokenizer INSTANCE, or by its default options (the
// quick way when it can) when null.
TextTokens tokensOf(Fts5Tokenizer *instance, const char *text, int length, bool withJunctions, bool withCjk)
{
    TextTokens out;
    ThreadTokenizer &tokenizer = threadTokenizer();
    tokenizer.startText(length);
    if (instance || !tokenizer.distinctTrigrams(QByteArrayView(text, length), out)) {
        out.tokens.clear();
        out.lengths.clear();
        Collector c{&out, {}};
        const int rc = processBuiltin().calls.xTokenize(instance ? instance : tokenizer.instance(), &c,
                                                        FTS5_TOKENIZE_DOCUMENT, text, length, collect);
        if (rc != SQLITE_OK)
            throw Error(QStringLiteral("The text could not be split into tokens: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
    if (withJunctions)
        tokenizer.junctions(QByteArrayView(text, length), out);
    if (withCjk)
        tokenizer.cjkPieces(QByteArrayView(text, length), out);
    return out;
}

int emit(const TextTokens &tokens, void *context, int length, int (*token)(void *, int, const char *, int, int, int))
{
    const char *at = tokens.tokens.constData();
    for (const char n : tokens.lengths) {
        if (const int rc = token(context, 0, at, int(n), 0, length); rc != SQLITE_OK)
            return rc;
        at += int(n);
    }
    return SQLITE_OK;
}

// --- the tokenizer each connection's index uses --------------------------------------------------

thread_local const TextTokens *t_replay = nullptr;
thread_local int t_replayCount = 0;
thread_local qint64 t_replayed = 0;

const TextTokens *replayFor(const char *text, int length)
{
    for (int i = 0; i < t_replayCount; ++i) {
        const QByteArray &t = t_replay[i].text;
        if (t.size() == length
            && (length == 0 || t.constData() == text || std::memcmp(t.constData(), text, std::size_t(length)) == 0))
            return &t_replay[i];
    }
    return nullptr;
}

// What a registered name stands for: SQLite's tokenizer, and which tokens beside its trigrams
// the layout holds.
struct Registered
{
    Builtin builtin;
    bool junctions = false;
    bool cjk = false;
};

// SQLite's tokenizer inside, created with the same options.
struct Wrapped
{
    Builtin builtin;
    Fts5Tokenizer *inner = nullptr;
    bool defaults = false;    // created without options: what distinctTokens works out applies
    bool junctions = false;   // junctions are tokens (default options)
    bool cjk = false;         // the pieces of CJK runs are tokens: the index's tokenizer (default options)
};

int distinctCreate(void *context, const char **args, int argCount, Fts5Tokenizer **out)
{
    const auto *registered = static_cast<const Registered *>(context);
    const Builtin *builtin = &registered->builtin;
    auto *w = new (std::nothrow)
        Wrapped{*builtin, nullptr, argCount == 0, argCount == 0 && registered->junctions, argCount == 0 && registered->cjk};
    if (!w)
        return SQLITE_NOMEM;
    const int rc = builtin->calls.xCreate(builtin->context, args, argCount, &w->inner);
    if (rc != SQLITE_OK) {
        delete w;
        return rc;
    }
    *out = reinterpret_cast<Fts5Tokenizer *>(w);
    return SQLITE_OK;
}

void distinctDelete(Fts5Tokenizer *tokenizer)
{
    auto *w = reinterpret_cast<Wrapped *>(tokenizer);
    w->builtin.calls.xDelete(w->inner);
    delete w;
}

int distinctTokenize(Fts5Tokenizer *tokenizer, void *context, int flags, const char *text, int length,
                    int (*token)(void *, int, const char *, int, int, int))
{
    auto *w = reinterpret_cast<Wrapped *>(tokenizer);
    if (flags != FTS5_TOKENIZE_DOCUMENT) {
        if (w->junctions && isJunction(QByteArrayView(text, length))) {
            char folded[kJunctionBytes];
            for (int i = 0; i < kJunctionBytes; ++i)
                folded[i] = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] + ('a' - 'A')) : text[i];
            return token(context, 0, folded, kJunctionBytes, 0, length);
        }
        if (w->cjk && isCjkPiece(QByteArrayView(text, length)))
            return token(context, 0, text, length, 0, length);
        return w->builtin.calls.xTokenize(w->inner, context, flags, text, length, token);
    }
    if (const TextTokens *prepared = w->cjk ? replayFor(text, length) : nullptr) {
        ++t_replayed;
        return emit(*prepared, context, length, token);
    }
    try {
        return emit(tokensOf(w->defaults ? nullptr : w->inner, text, length, w->junctions, w->cjk), context, length, token);
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

void destroyContext(void *context)
{
    delete static_cast<Registered *>(context);
}

void registerAs(fts5_api *api, const char *name, bool junctions, bool cjk)
{
    Builtin existing;
    if (api->xFindTokenizer(api, name, &existing.context, &existing.calls) == SQLITE_OK)
        return;
    auto registered = std::make_unique<Registered>();
    registered->junctions = junctions;
    registered->cjk = cjk;
    if (!findBuiltin(api, registered->builtin))
        return;
    fts5_tokenizer calls{distinctCreate, distinctDelete, distinctTokenize};
    if (api->xCreateTokenizer(api, name, registered.get(), &calls, destroyContext) == SQLITE_OK)
        registered.release();
}

} // namespace

TextTokens distinctTokens(const QByteArray &utf8)
{
    TextTokens out = tokensOf(nullptr, utf8.constData(), int(utf8.size()), true, true);
    // Kept until the batch commits: no room to spare.
    out.text = utf8;
    if (out.text.capacity() > out.text.size())   // a shared text would be copied to squeeze it
        out.text.squeeze();
    out.tokens.squeeze();
    out.lengths.squeeze();
    return out;
}

bool isJunction(QByteArrayView token)
{
    if (token.size() != kJunctionBytes || token[0] != kJunctionMark || token[3] != ' ')
        return false;
    return isWordByte(uchar(token[1])) && isWordByte(uchar(token[2])) && isWordByte(uchar(token[4]))
        && isWordByte(uchar(token[5]));
}

bool isCjk(char32_t c)
{
    // Asked for every character beyond ASCII of every page: the first plane is asked of ICU once.
    static const auto firstPlane = [] {
        auto bits = std::make_unique<std::bitset<0x10000>>();
        for (char32_t c = 0x80; c < 0x10000; ++c)
            bits->set(c, cjkByIcu(c));
        return bits;
    }();
    return c < 0x10000 ? firstPlane->test(c) : c <= 0x10FFFF && cjkByIcu(c);
}

QByteArray cjkPiece(const QString &word)
{
    const QList<uint> chars = word.toUcs4();
    if (chars.isEmpty() || chars.size() > 2
        || !std::all_of(chars.begin(), chars.end(), [](uint c) { return isCjk(char32_t(c)); }))
        return {};
    QByteArray piece(1, kCjkMark);
    for (const uint c : chars)
        appendUtf8(piece, char32_t(c));
    if (chars.size() == 2)
        piece.append(kCjkMark);
    return piece;
}

QByteArray wholeWordToken(const QString &word)
{
    if (QByteArray piece = cjkPiece(word); !piece.isEmpty())
        return piece;
    const QList<uint> chars = word.toUcs4();
    const bool caseless = chars.size() == 3 && std::all_of(chars.begin(), chars.end(), [](uint u) {
        const auto c = char32_t(u);
        return isCjk(c) && QChar::toLower(c) == c && QChar::toUpper(c) == c && QChar::toCaseFolded(c) == c;
    });
    return caseless ? word.toUtf8() : QByteArray();
}

bool isCjkPiece(QByteArrayView token)
{
    if (token.size() < 2 || token[0] != kCjkMark)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(token.data()) + 1;
    const auto *end = reinterpret_cast<const uchar *>(token.data()) + token.size();
    char32_t c = 0;
    if (!nextChar(p, end, c) || !isCjk(c))
        return false;
    if (p == end)
        return true;
    return nextChar(p, end, c) && isCjk(c) && end - p == 1 && *p == uchar(kCjkMark);
}

void registerTokenizers(sqlite3 *db)
{
    fts5_api *api = fts5Of(db);
    if (!api)
        return;
    registerAs(api, kIndexTokenizer, true, true);
    registerAs(api, kTrigramJunctions, true, false);
    registerAs(api, kDistinctTrigram, false, false);
}

TokenReplay::TokenReplay(const TextTokens *texts, int count)
    : m_previous(t_replay), m_previousCount(t_replayCount)
{
    t_replay = texts;
    t_replayCount = count;
}

TokenReplay::~TokenReplay()
{
    t_replay = m_previous;
    t_replayCount = m_previousCount;
}

qint64 TokenReplay::replayedOnThisThread()
{
    return t_replayed;
}

} // namespace kestrum::FullTextIndex
