/*
 * Provides a full-text tokenizer that wraps SQLite's trigram tokenizer so that FTS5 receives each
 * distinct token of a document once, not every occurrence. distinctTrigrams works out those tokens
 * ahead of time, without a connection, using a per-thread instance of the trigram tokenizer held
 * by a private in-memory database. While a TokenReplay is alive, its texts are visible to the
 * wrapped tokenizer through thread-local state. A document whose bytes match one of those texts
 * exactly gets the prepared tokens replayed instead of being tokenized again, and t_replayed
 * counts these replays. registerDistinctTrigram installs the wrapper on each connection whose
 * index uses it.
 */
#include "store/TrigramTokens.h"

#include "core/Error.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <sqlite3.h>

namespace kestrum::FullTextIndex {

namespace {

const char kTrigram[] = "trigram";

// Gets the FTS5 API by the pointer-binding query FTS5 answers. The result stays null when FTS5 is
// missing or the prepare fails; sqlite3_finalize accepts the null statement in that case.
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

// SQLite's own trigram tokenizer as a connection holds it.
struct Builtin
{
    void *context = nullptr;
    fts5_tokenizer calls{};
};

// False when there is no API or the connection has no tokenizer named trigram.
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
    // Runs once per process. On failure the handle is closed and builtin is cleared, so xCreate is
    // null and every ThreadTokenizer stays without an instance. On success the database stays
    // open, because the tokenizer it hands out must keep working.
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

class ThreadTokenizer
{
public:
    // Leaves m_instance null when the builtin is unavailable or xCreate fails. distinctTrigrams
    // checks for that case.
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

private:
    Fts5Tokenizer *m_instance = nullptr;
};

// A set of tokens of up to 15 bytes (a trigram takes at most 12: three characters of four bytes),
// kept as two words each so that a page's tens of thousands of tokens cost no allocation.
class TokenSet
{
public:
    // The slot count must be a power of two because place masks the hash with size minus one. For
    // example, an expected 1000 gives 1024 slots, and anything up to 256 gives 256.
    explicit TokenSet(qsizetype expected)
    {
        std::size_t size = 256;
        while (size < std::size_t(expected))
            size *= 2;
        m_slots.assign(size, Key{});
    }

    // Whether TOKEN was not in the set yet. Longer tokens are never deduplicated (none come).
    bool insert(const char *token, int length)
    {
        if (length <= 0 || length > 15)
            return true;
        // The token bytes fill the key from its start and the length goes into the top eight bits
        // of b. Equal bytes of different lengths therefore make different keys, and b is never
        // zero, which empty() relies on.
        Key key{};
        std::memcpy(&key, token, std::size_t(length));
        key.b |= quint64(length) << 56;
        // Doubles before the table is half full, so an empty slot always remains and place's probe
        // loop ends. With 256 slots, the insert that finds 128 used grows the table to 512.
        if (m_used * 2 >= m_slots.size())
            grow();
        return place(key);
    }

private:
    struct Key
    {
        quint64 a = 0, b = 0;
        bool empty() const { return b == 0; }   // every real key has its length in b
        bool operator==(const Key &o) const { return a == o.a && b == o.b; }
    };

    static std::size_t hashOf(const Key &k)
    {
        const quint64 h = (k.a ^ (k.b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
        return std::size_t(h ^ (h >> 31));
    }

    bool place(const Key &key)
    {
        const std::size_t mask = m_slots.size() - 1;
        // Linear probing from the hashed slot. It stops at the key itself (a duplicate) or at the
        // first empty slot.
        for (std::size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
            if (m_slots[i].empty()) {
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
        // Swaps in an empty table twice the size and re-places every old key, recounting m_used
        // from zero.
        std::vector<Key> old(m_slots.size() * 2, Key{});
        old.swap(m_slots);
        m_used = 0;
        for (const Key &k : old) {
            if (!k.empty())
                place(k);
        }
    }

    std::vector<Key> m_slots;
    std::size_t m_used = 0;
};

struct Collector
{
    TextTokens *out;
    TokenSet seen;
};

// The callbacks run inside SQLite's C frames, which no exception may cross.
int collect(void *context, int, const char *token, int length, int, int)
{
    auto *c = static_cast<Collector *>(context);
    try {
        if (c->seen.insert(token, length)) {
            c->out->tokens.append(token, length);
            c->out->ends.push_back(int(c->out->tokens.size()));
        }
    } catch (...) {
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

// Hands FTS5 the first of each token as SQLite's tokenizer yields them.
struct Forwarder
{
    void *context;
    int (*token)(void *, int, const char *, int, int, int);
    TokenSet seen;
};

// Passes on only the first occurrence of a token. Repeats return SQLITE_OK without reaching FTS5,
// and the callback's own status is returned unchanged.
int forwardFirst(void *context, int flags, const char *token, int length, int start, int end)
{
    auto *f = static_cast<Forwarder *>(context);
    bool first = false;
    try {
        first = f->seen.insert(token, length);
    } catch (...) {
        return SQLITE_NOMEM;
    }
    return first ? f->token(f->context, flags, token, length, start, end) : SQLITE_OK;
}

// --- the tokenizer each connection's index uses --------------------------------------------------

thread_local const TextTokens *t_replay = nullptr;
thread_local int t_replayCount = 0;
thread_local qint64 t_replayed = 0;

// Linear search for a text with exactly the same bytes. An empty document matches an empty
// prepared text.
const TextTokens *replayFor(const char *text, int length)
{
    for (int i = 0; i < t_replayCount; ++i) {
        const QByteArray &t = t_replay[i].text;
        if (t.size() == length && (length == 0 || std::memcmp(t.constData(), text, std::size_t(length)) == 0))
            return &t_replay[i];
    }
    return nullptr;
}

// SQLite's tokenizer inside, created with the same options.
struct Wrapped
{
    Builtin builtin;
    Fts5Tokenizer *inner = nullptr;
    bool defaults = false;   // created without options: tokens worked out by distinctTrigrams apply
};

// The context is the Builtin passed at registration. Replay is allowed only without options,
// because distinctTrigrams tokenizes with the defaults.
int distinctCreate(void *context, const char **args, int argCount, Fts5Tokenizer **out)
{
    const auto *builtin = static_cast<const Builtin *>(context);
    auto *w = new (std::nothrow) Wrapped{*builtin, nullptr, argCount == 0};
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

// Only document tokenizing is changed; queries and other flags go to the builtin as they are.
// Replayed tokens are reported with flags 0 and offsets covering the whole text.
int distinctTokenize(Fts5Tokenizer *tokenizer, void *context, int flags, const char *text, int length,
                    int (*token)(void *, int, const char *, int, int, int))
{
    auto *w = reinterpret_cast<Wrapped *>(tokenizer);
    if (flags == FTS5_TOKENIZE_DOCUMENT && w->defaults && t_replayCount > 0) {
        if (const TextTokens *prepared = replayFor(text, length)) {
            ++t_replayed;
            for (qsizetype i = 0; i < prepared->count(); ++i) {
                const QByteArrayView t = prepared->token(i);
                if (const int rc = token(context, 0, t.data(), int(t.size()), 0, length); rc != SQLITE_OK)
                    return rc;
            }
            return SQLITE_OK;
        }
    }
    if (flags != FTS5_TOKENIZE_DOCUMENT)
        return w->builtin.calls.xTokenize(w->inner, context, flags, text, length, token);
    try {
        // Sized to a quarter of the byte length; the set grows if more tokens come.
        Forwarder f{context, token, TokenSet(length / 4)};
        return w->builtin.calls.xTokenize(w->inner, &f, flags, text, length, forwardFirst);
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

// Frees the Builtin whose ownership SQLite took at registration.
void destroyContext(void *context)
{
    delete static_cast<Builtin *>(context);
}

} // namespace

TextTokens distinctTrigrams(const QByteArray &utf8)
{
    // One tokenizer per thread, created on the thread's first call, so threads never share an
    // instance.
    thread_local ThreadTokenizer tokenizer;
    if (!tokenizer.instance())
        throw Error(QStringLiteral("SQLite has no full-text tokenizer."));
    TextTokens out;
    out.text = utf8;
    // Distinct tokens are far fewer than the characters of a longer text; the set grows if not.
    Collector c{&out, TokenSet(utf8.size() / 4)};
    const int rc = processBuiltin().calls.xTokenize(tokenizer.instance(), &c, FTS5_TOKENIZE_DOCUMENT, utf8.constData(),
                                                    int(utf8.size()), collect);
    if (rc != SQLITE_OK)
        throw Error(QStringLiteral("The text could not be split into tokens: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    return out;
}

// Returns silently when FTS5 or the trigram tokenizer is missing, or when the name is already
// registered on this connection. The unique_ptr frees the Builtin unless SQLite accepted it.
void registerDistinctTrigram(sqlite3 *db)
{
    fts5_api *api = fts5Of(db);
    auto builtin = std::make_unique<Builtin>();
    if (!findBuiltin(api, *builtin))
        return;
    Builtin registered;
    if (api->xFindTokenizer(api, kDistinctTrigram, &registered.context, &registered.calls) == SQLITE_OK)
        return;
    fts5_tokenizer calls{distinctCreate, distinctDelete, distinctTokenize};
    if (api->xCreateTokenizer(api, kDistinctTrigram, builtin.get(), &calls, destroyContext) == SQLITE_OK)
        builtin.release();
}

// Only the pointer is kept, so TEXTS must outlive this object. The previous replay list is saved
// and restored by the destructor, so replays nest on one thread.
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

// A running total for the calling thread that nothing shown resets; callers compare values taken
// before and after.
qint64 TokenReplay::replayedOnThisThread()
{
    return t_replayed;
}

} // namespace kestrum::FullTextIndex
