#include "store/fulltext/FullTextIndex.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextEntry.h"
#include "store/fulltext/PreparedIndexRow.h"
#include "store/Statement.h"
#include "store/OwnTriggers.h"
#include "store/Transaction.h"
#include "store/fulltext/TrigramTokens.h"

#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <optional>
#include <sqlite3.h>

namespace kestrum::FullTextIndex {

namespace {

// A queue longer than this is a build in progress: commits leave it to the builder.
constexpr qint64 kShortQueue = 256;
// A batch of the build holds the write lock while it runs and the window's writes wait for it:
// its size follows the pages' weight so that it ends in about 50 ms.
constexpr int kBuildBatch = 200;
constexpr int kSmallestBuildBatch = 8;
constexpr qint64 kBuildBatchMilliseconds = 50;
// Each commit of the index writes a new segment to FTS5, whose cost hardly depends on how many
// rows it holds: commits index the queue once it holds this many rows and leave fewer for the
// next one (or a search, the builder, the close of the cabinet).
constexpr qint64 kCommitBatch = 64;

// The triggers queue keys as integers whatever type another writer gave the identifier. The
// same triggers keep each document's content size beside it, so a document list is read from
// an index of TDoc and that small table without touching the pages that hold content.
#define KESTRUM_SIZE_OF(row) \
    "CASE WHEN typeof(" row ".FContent)='blob' THEN length(" row ".FContent) " \
    "ELSE coalesce(length(CAST(" row ".FContent AS BLOB)), 0) END"
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS TFtsQueue(FKey INTEGER PRIMARY KEY)",
    // Tokens and row keys only: the searches test every candidate's own text anyway, so
    // positions and columns would only make the index larger and each write slower. TFtsCopy
    // keeps the texts the index was given, compressed (FullTextEntry.h). The tokenizer is
    // SQLite's trigram tokenizer yielding each distinct token of a row once, the junctions of
    // its words and the pieces of its CJK runs (TrigramTokens.h). The names are given joined, in the first column
    // (Entry::indexed).
    "CREATE VIRTUAL TABLE IF NOT EXISTS TFtsText USING fts5(FDocName, FAuthor, FKeyword, FFrom, FPostil, FContent, "
    "tokenize='trigram_cjk_pairs', detail=none, content='')",
    // FTS5 writes the rows it holds as a segment once they take 8 MiB (1 MiB by default): the
    // capture hands it some fifteen pages at a time (TBatchIndexer), and pages share most of
    // their tokens, so one segment for them costs far less than several.
    "INSERT INTO TFtsText(TFtsText, rank) VALUES('hashsize', 8388608)",
    "CREATE TABLE IF NOT EXISTS TFtsCopy(FKey INTEGER PRIMARY KEY, FText BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS TDocSize(FKey INTEGER PRIMARY KEY, FSize INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS TDoc_List ON TDoc(FDirID, FDocID, FFormat, FState, FLabel, FCreateTime, FAuthor, FFrom, FDocName, "
    "FPostil)",
    "CREATE TRIGGER IF NOT EXISTS TFtsDocInsert AFTER INSERT ON TDoc BEGIN "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(CAST(NEW.FDocID AS INTEGER)); "
    "INSERT OR REPLACE INTO TDocSize VALUES(CAST(NEW.FDocID AS INTEGER), " KESTRUM_SIZE_OF("NEW") "); END",
    "CREATE TRIGGER IF NOT EXISTS TFtsDocUpdate AFTER UPDATE OF FDocID, FDocName, FAuthor, FKeyword, FFrom, FPostil, "
    "FContent, FFormat ON TDoc BEGIN "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(CAST(OLD.FDocID AS INTEGER)); "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(CAST(NEW.FDocID AS INTEGER)); "
    "DELETE FROM TDocSize WHERE FKey=CAST(OLD.FDocID AS INTEGER); "
    "INSERT OR REPLACE INTO TDocSize VALUES(CAST(NEW.FDocID AS INTEGER), " KESTRUM_SIZE_OF("NEW") "); END",
    "CREATE TRIGGER IF NOT EXISTS TFtsDocDelete AFTER DELETE ON TDoc BEGIN "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(CAST(OLD.FDocID AS INTEGER)); "
    "DELETE FROM TDocSize WHERE FKey=CAST(OLD.FDocID AS INTEGER); END",
    "CREATE TRIGGER IF NOT EXISTS TFtsResInsert AFTER INSERT ON TRes WHEN NEW.FResType=0 BEGIN "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(-CAST(NEW.FResID AS INTEGER)); END",
    "CREATE TRIGGER IF NOT EXISTS TFtsResUpdate AFTER UPDATE OF FResID, FResType, FRes ON TRes BEGIN "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(-CAST(OLD.FResID AS INTEGER)); "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(-CAST(NEW.FResID AS INTEGER)); END",
    "CREATE TRIGGER IF NOT EXISTS TFtsResDelete AFTER DELETE ON TRes WHEN OLD.FResType=0 BEGIN "
    "INSERT OR IGNORE INTO TFtsQueue VALUES(-CAST(OLD.FResID AS INTEGER)); END",
    "INSERT OR REPLACE INTO TDocSize SELECT CAST(FDocID AS INTEGER), " KESTRUM_SIZE_OF("TDoc") " FROM TDoc",
};

const char *const kQueueEverything[] = {
    "INSERT OR IGNORE INTO TFtsQueue SELECT CAST(FDocID AS INTEGER) FROM TDoc",
    "INSERT OR IGNORE INTO TFtsQueue SELECT -CAST(FResID AS INTEGER) FROM TRes WHERE FResType=0",
};

// Set while a drain runs on this thread: the commit of its own transaction must not start
// another one (a build takes the queue in batches of its choosing).
thread_local bool t_draining = false;

class DrainGuard
{
public:
    DrainGuard() { t_draining = true; }
    ~DrainGuard() { t_draining = false; }
    DrainGuard(const DrainGuard &) = delete;
    DrainGuard &operator=(const DrainGuard &) = delete;
};

qint64 countRows(Connection &c, const QString &sql)
{
    Statement st(c, sql);
    return st.step() ? st.int64Value(0) : 0;
}

} // namespace

const QStringList &columns()
{
    static const QStringList names{QStringLiteral("FDocName"), QStringLiteral("FAuthor"), QStringLiteral("FKeyword"),
                                   QStringLiteral("FFrom"), QStringLiteral("FPostil"), QStringLiteral("FContent")};
    return names;
}

namespace {

// Asked before every commit: the schema SQLite holds in memory answers without a statement.
bool hasTable(sqlite3 *db, const char *table)
{
    return sqlite3_table_column_metadata(db, "main", table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace

bool exists(Connection &connection)
{
    sqlite3 *db = connection.handle();
    return db && hasTable(db, "TFtsQueue") && hasTable(db, "TFtsText") && hasTable(db, "TFtsCopy")
        && hasTable(db, "TDocSize");
}

namespace {

// The index of an earlier layout is dropped and built again like that of a cabinet that never
// had one. One kept its text inside the FTS5 table (and positions in it), with no copy beside
// it; the next two tokenized with SQLite's own trigram tokenizer and then with each distinct
// trigram once, without junctions; the one after held junctions but no pieces of CJK runs. A
// lookup for a junction or a piece would miss their rows, and their token counts the present
// tokenizer must never meet in one table (TrigramTokens.h).
bool isEarlierLayout(Connection &connection)
{
    if (!hasTable(connection.handle(), "TFtsText"))
        return false;
    if (!hasTable(connection.handle(), "TFtsCopy"))
        return true;
    Statement st(connection, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='TFtsText'"));
    return st.step() && !st.textValue(0).contains(QLatin1String(kIndexTokenizer));
}

void dropEarlierLayout(Connection &connection)
{
    if (!isEarlierLayout(connection))
        return;
    connection.exec(QStringLiteral("DROP TABLE TFtsText"));
    // The copies would take rows out of the new table that were never put in.
    if (hasTable(connection.handle(), "TFtsCopy"))
        connection.exec(QStringLiteral("DELETE FROM TFtsCopy"));
}

} // namespace

QString damage(Connection &connection)
{
    if (!exists(connection) || isEarlierLayout(connection))
        return {};
    // FTS5 keeps the index in tables of its own beside the one it shows; another program may
    // have dropped or changed them, and FTS5 then fails every statement that reaches them.
    for (const char *shadow : {"TFtsText_data", "TFtsText_idx", "TFtsText_config", "TFtsText_docsize"}) {
        if (!hasTable(connection.handle(), shadow))
            return QStringLiteral("its table %1 is missing").arg(QLatin1String(shadow));
    }
    try {
        // Reads the index's settings and the list of its segments, as every lookup does first.
        Statement probe(connection, QStringLiteral("SELECT rowid FROM TFtsText WHERE TFtsText MATCH '\"kes\"' LIMIT 1"));
        probe.step();
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

bool searchable(Connection &connection)
{
    return exists(connection) && !isEarlierLayout(connection) && damage(connection).isEmpty();
}

void install(Connection &connection)
{
    if (exists(connection) && !isEarlierLayout(connection))
        return;
    Transaction tx(connection);
    dropEarlierLayout(connection);
    for (const char *sql : kSchema)
        connection.exec(QString::fromLatin1(sql));
    for (const char *sql : kQueueEverything)
        connection.exec(QString::fromLatin1(sql));
    tx.commit();
}

bool installIfMissing(Connection &connection)
{
    try {
        install(connection);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(QStringLiteral("The full-text index cannot be added to %1: %2").arg(connection.path(), e.message()));
    }
    return exists(connection);
}

qint64 pendingCount(Connection &connection, qint64 limit)
{
    if (!exists(connection))
        return 0;
    if (limit < 0)
        return countRows(connection, QStringLiteral("SELECT count(*) FROM TFtsQueue"));
    Statement st(connection, QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM TFtsQueue LIMIT ?1)"));
    st.bind(1, limit);
    st.step();
    return st.int64Value(0);
}

int drain(Connection &connection, int limit)
{
    if (!exists(connection))
        return 0;
    const DrainGuard guard;
    Transaction tx(connection);
    std::vector<qint64> keys;
    {
        Statement queued(connection, QStringLiteral("SELECT FKey FROM TFtsQueue ORDER BY FKey LIMIT ?1"));
        queued.bind(1, qint64(limit));
        while (queued.step())
            keys.push_back(queued.int64Value(0));
    }
    if (keys.empty())
        return 0;
    EntryReader reader(connection);
    PreparedRowWriter writer(connection);
    for (const qint64 key : keys)
        writer.write(prepared(key, reader.read(key)));
    tx.commit();
    return int(keys.size());
}

namespace {

void drainIfWaiting(Connection &connection, qint64 atLeast)
{
    if (t_draining || !exists(connection))
        return;
    try {
        // An empty queue costs no lock: a search must not wait for a writer to find nothing.
        const qint64 waiting = pendingCount(connection, kShortQueue + 1);
        // A search or a close must never run writes someone else's trigger would add to the
        // index's; the rows stay queued and are searched all the same.
        if (waiting >= atLeast && waiting <= kShortQueue && foreignTriggers(connection).isEmpty())
            drain(connection);
    } catch (const Error &e) {
        // The rows stay queued and searches treat them as candidates: the write itself must not
        // fail because its text could not be indexed.
        DebugLog::writeLineNoThrow(QStringLiteral("Indexing in %1 failed: %2").arg(connection.path(), e.message()));
    }
}

} // namespace

void catchUp(Connection &connection)
{
    drainIfWaiting(connection, 1);
}

bool leftoversWaiting(Connection &connection)
{
    if (!exists(connection))
        return false;
    const qint64 waiting = pendingCount(connection, kShortQueue + 1);
    return waiting > 0 && waiting <= kShortQueue;
}

void beforeCommit(Connection &connection)
{
    drainIfWaiting(connection, kCommitBatch);
}

bool build(Connection &connection, const TIndexControl &control)
{
    if (!installIfMissing(connection))
        throw Error(QStringLiteral("The cabinet %1 cannot hold a full-text index.").arg(connection.path()));
    // Draining into a damaged index would fail on the first row, or find nothing queued and
    // leave the damage for the searches to stumble on: only a rebuild mends it.
    if (const QString why = damage(connection); !why.isEmpty())
        throw Error(
            QStringLiteral("The full-text index of %1 is damaged (%2); it must be built again.").arg(connection.path(), why));
    const qint64 total = pendingCount(connection);
    qint64 done = 0;
    control.show(done, total);
    int batch = kSmallestBuildBatch;
    // Only the rows queued at the start: a trigger that queues rows again as they are indexed
    // (nothing of ours does) would otherwise keep the build going for ever. Rows queued
    // meanwhile wait for the next build.
    while (done < total) {
        if (control.cancelRequested())
            return false;
        QElapsedTimer took;
        took.start();
        const int n = drain(connection, int(std::min<qint64>(batch, total - done)));
        if (n == 0)
            break;
        done += n;
        control.show(std::min(done, total), total);
        // Halfway to the size that would have taken the aimed time: pages differ in weight.
        const qint64 perBatch = (batch + n * kBuildBatchMilliseconds / std::max<qint64>(1, took.elapsed())) / 2;
        batch = int(std::clamp<qint64>(perBatch, kSmallestBuildBatch, kBuildBatch));
    }
    return true;
}

namespace {

// The definition SQLite keeps of a trigger of ours: its statement as written, without the
// clause it does not keep.
QString storedDefinition(const char *sql)
{
    return QString::fromLatin1(sql).replace(QLatin1String("CREATE TRIGGER IF NOT EXISTS "), QLatin1String("CREATE TRIGGER "));
}

// The definition of our trigger NAME; empty when none of ours has that name.
QString ownTrigger(const QString &name)
{
    auto find = [&name](const auto &statements) {
        for (const char *statement : statements) {
            const QString own = storedDefinition(statement);
            if (own.startsWith(QLatin1String("CREATE TRIGGER ")) && own.section(u' ', 2, 2) == name)
                return own;
        }
        return QString();
    };
    const QString own = find(kSchema);
    return own.isEmpty() ? find(OwnTriggers::kAll) : own;
}

} // namespace

QStringList foreignTriggers(Connection &connection)
{
    QStringList names;
    Statement st(connection, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' ORDER BY name"));
    while (st.step()) {
        const QString own = ownTrigger(st.textValue(0));
        if (own.isEmpty() || own != st.textValue(1))
            names << st.textValue(0);
    }
    return names;
}

void dropTriggers(Connection &connection, const QStringList &names)
{
    Transaction tx(connection);
    bool ownReplaced = false;
    for (const QString &name : names) {
        ownReplaced = ownReplaced || !ownTrigger(name).isEmpty();
        connection.exec(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(QString(name).replace(u'"', QStringLiteral("\"\""))));
    }
    // A trigger that stood in place of one of ours let writes past the queue: ours are made
    // again and every row is queued.
    if (ownReplaced && exists(connection) && damage(connection).isEmpty()) {
        for (const char *sql : kSchema)
            connection.exec(QString::fromLatin1(sql));
        for (const char *sql : kQueueEverything)
            connection.exec(QString::fromLatin1(sql));
    }
    tx.commit();
}

namespace {

// A damaged FTS5 table cannot even be dropped: DROP TABLE asks FTS5 to open it first. Its row
// in the schema goes instead (a virtual table has no pages of its own), and its own tables are
// dropped as ordinary ones, which frees their pages.
void dropDamaged(Connection &connection)
{
    try {
        connection.exec(QStringLiteral("DROP TABLE TFtsText"));
        return;
    } catch (const Error &) {
    }
    connection.exec(QStringLiteral("PRAGMA writable_schema=ON"));
    try {
        connection.exec(QStringLiteral("DELETE FROM sqlite_master WHERE type='table' AND name='TFtsText' AND rootpage=0"));
    } catch (const Error &) {
        connection.exec(QStringLiteral("PRAGMA writable_schema=RESET"));
        throw;
    }
    connection.exec(QStringLiteral("PRAGMA writable_schema=RESET"));
    for (const char *shadow : {"TFtsText_data", "TFtsText_idx", "TFtsText_config", "TFtsText_docsize", "TFtsText_content"})
        connection.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(shadow)));
}

} // namespace

bool rebuild(Connection &connection, const TIndexControl &control)
{
    if (exists(connection)) {
        Transaction tx(connection);
        if (damage(connection).isEmpty()) {
            connection.exec(QStringLiteral("INSERT INTO TFtsText(TFtsText) VALUES('delete-all')"));
        } else {
            dropDamaged(connection);
            for (const char *sql : kSchema)
                connection.exec(QString::fromLatin1(sql));
        }
        connection.exec(QStringLiteral("DELETE FROM TFtsCopy"));
        for (const char *sql : kQueueEverything)
            connection.exec(QString::fromLatin1(sql));
        tx.commit();
    }
    return build(connection, control);
}

namespace {

// Whether the queue can drain: no trigger of another program writes to it, and indexing its
// first rows takes them out of it. The trial is rolled back; a cabinet in use by a writer (the
// lock not free) or only read is not tried.
void checkQueueDrains(Connection &connection, QStringList &problems)
{
    const QStringList foreign = foreignTriggers(connection);
    for (const QString &name : foreign) {
        Statement st(connection, QStringLiteral("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?1"));
        st.bind(1, name);
        if (st.step() && st.textValue(0).contains(kQueue, Qt::CaseInsensitive))
            problems << QStringLiteral("Trigger %1 writes to the full-text index's queue: the queue may never drain.").arg(name);
    }
    constexpr int kTried = 16;
    if (!foreign.isEmpty() || pendingCount(connection, 1) == 0 || countRows(connection, QStringLiteral("PRAGMA query_only")) != 0)
        return;
    std::optional<Transaction> trial;
    try {
        trial.emplace(connection);
    } catch (const Error &) {
        return;
    }
    std::vector<qint64> keys;
    {
        Statement first(connection, QStringLiteral("SELECT FKey FROM TFtsQueue ORDER BY FKey LIMIT ?1"));
        first.bind(1, kTried);
        while (first.step())
            keys.push_back(first.int64Value(0));
    }
    try {
        drain(connection, kTried);
        Statement still(connection, QStringLiteral("SELECT count(*) FROM TFtsQueue WHERE FKey BETWEEN ?1 AND ?2"));
        still.bindAll(keys.front(), keys.back());
        if (still.step() && still.int64Value(0) > 0)
            problems << QStringLiteral("The full-text index's queue cannot drain: rows indexed stay queued.");
    } catch (const Error &e) {
        problems << QStringLiteral("The full-text index's queue cannot drain: %1").arg(e.message());
    }
}

} // namespace

QStringList check(Connection &connection)
{
    QStringList problems;
    if (!exists(connection))
        return problems;
    {
        Statement sizes(connection, QStringLiteral(
            "SELECT FDocID FROM TDoc LEFT JOIN TDocSize ON FKey=CAST(FDocID AS INTEGER) "
            "WHERE FSize IS NOT (" KESTRUM_SIZE_OF("TDoc") ") "
            "UNION ALL SELECT FKey FROM TDocSize WHERE FKey NOT IN (SELECT CAST(FDocID AS INTEGER) FROM TDoc)"));
        while (sizes.step())
            problems << QStringLiteral("The size kept for document %1 is wrong.").arg(sizes.int64Value(0));
    }
    if (const QString why = damage(connection); !why.isEmpty()) {
        problems << QStringLiteral("The full-text index is damaged (%1); searches scan every row until "
                                   "`kestrum-cli index --rebuild` builds it again.")
                        .arg(why);
        return problems;
    }
    checkQueueDrains(connection, problems);
    try {
        // FTS5 takes its check as an INSERT, which a connection kept from writing (a cabinet
        // opened read-only) refuses. It writes nothing, and no trigger can sit on a virtual table.
        const bool queryOnly = countRows(connection, QStringLiteral("PRAGMA query_only")) != 0;
        if (queryOnly)
            connection.exec(QStringLiteral("PRAGMA query_only=0"));
        try {
            connection.exec(QStringLiteral("INSERT INTO TFtsText(TFtsText, rank) VALUES('integrity-check', 0)"));
        } catch (const Error &) {
            if (queryOnly)
                connection.exec(QStringLiteral("PRAGMA query_only=1"));
            throw;
        }
        if (queryOnly)
            connection.exec(QStringLiteral("PRAGMA query_only=1"));
    } catch (const Error &e) {
        problems << QStringLiteral("The full-text index is damaged: %1").arg(e.message());
        return problems;
    }
    EntryReader reader(connection);
    QSet<qint64> expected;
    auto compare = [&](const QString &sql) {
        Statement keys(connection, sql);
        while (keys.step())
            expected.insert(keys.int64Value(0));
    };
    compare(QStringLiteral("SELECT CAST(FDocID AS INTEGER) FROM TDoc WHERE CAST(FDocID AS INTEGER) NOT IN (SELECT FKey FROM TFtsQueue)"));
    compare(QStringLiteral("SELECT -CAST(FResID AS INTEGER) FROM TRes WHERE FResType=0 "
                           "AND -CAST(FResID AS INTEGER) NOT IN (SELECT FKey FROM TFtsQueue)"));
    Statement indexed(connection, QStringLiteral(
        "SELECT FKey, FText FROM TFtsCopy WHERE FKey NOT IN (SELECT FKey FROM TFtsQueue)"));
    auto describe = [](qint64 key) {
        return key > 0 ? QStringLiteral("document %1").arg(key) : QStringLiteral("resource %1").arg(-key);
    };
    while (indexed.step()) {
        const qint64 key = indexed.int64Value(0);
        // One row's texts at a time, as UTF-8 only, compared with the copy as it unpacks: the
        // check's memory follows the largest page, not the cabinet.
        Entry::Columns texts;
        bool present = false;
        {
            const Entry e = reader.read(key);
            present = e.present;
            if (present)
                texts = e.utf8();
        }
        if (!expected.remove(key) || !present) {
            problems << QStringLiteral("The full-text index holds %1, which is gone.").arg(describe(key));
            continue;
        }
        if (!Entry::holds(indexed.bytesView(1), texts))
            problems << QStringLiteral("The full-text index holds an old text of %1.").arg(describe(key));
    }
    for (const qint64 key : std::as_const(expected))
        problems << QStringLiteral("The full-text index lacks %1.").arg(describe(key));
    return problems;
}

} // namespace kestrum::FullTextIndex
