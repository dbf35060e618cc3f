#include "store/fulltext/FullTextIndex.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextEntry.h"
#include "store/fulltext/PreparedIndexRow.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/fulltext/TrigramTokens.h"

#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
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

bool searchable(Connection &connection)
{
    return exists(connection) && !isEarlierLayout(connection);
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
        if (waiting >= atLeast && waiting <= kShortQueue)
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
    const qint64 total = pendingCount(connection);
    qint64 done = 0;
    control.show(done, total);
    int batch = kSmallestBuildBatch;
    for (;;) {
        if (control.cancelRequested())
            return false;
        QElapsedTimer took;
        took.start();
        const int n = drain(connection, batch);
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

bool rebuild(Connection &connection, const TIndexControl &control)
{
    if (exists(connection)) {
        Transaction tx(connection);
        connection.exec(QStringLiteral("INSERT INTO TFtsText(TFtsText) VALUES('delete-all')"));
        connection.exec(QStringLiteral("DELETE FROM TFtsCopy"));
        for (const char *sql : kQueueEverything)
            connection.exec(QString::fromLatin1(sql));
        tx.commit();
    }
    return build(connection, control);
}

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
    try {
        connection.exec(QStringLiteral("INSERT INTO TFtsText(TFtsText, rank) VALUES('integrity-check', 0)"));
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
        const Entry e = reader.read(key);
        if (!expected.remove(key) || !e.present) {
            problems << QStringLiteral("The full-text index holds %1, which is gone.").arg(describe(key));
            continue;
        }
        const Entry held = Entry::unpack(indexed.blobValue(1));
        bool same = held.present;
        for (int i = 0; i < 6 && same; ++i)
            same = held.column(i) == e.column(i);
        if (!same)
            problems << QStringLiteral("The full-text index holds an old text of %1.").arg(describe(key));
    }
    for (const qint64 key : std::as_const(expected))
        problems << QStringLiteral("The full-text index lacks %1.").arg(describe(key));
    return problems;
}

} // namespace kestrum::FullTextIndex
