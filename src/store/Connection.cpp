#include "Connection.h"

#include "CabinetFile.h"
#include "Statement.h"
#include "store/fulltext/TrigramTokens.h"
#include "core/Error.h"

#include <QUrl>
#include <sqlite3.h>

namespace kestrum {

Connection::Connection() = default;

Connection::~Connection()
{
    close();
}

void Connection::open(const QString &path, const QString &password, Journal journal)
{
    close();
    QString error;
    m_openFailureCode = 0;
    std::shared_ptr<cabvfs::PageKey> key;
    sqlite3 *db = openCabinetHandle(path, password, &error, &m_openFailureCode, &key);
    if (!db)
        throw Error(error);
    adopt(db, path, std::move(key), journal);
}

void Connection::openWithKey(const QString &path, const std::shared_ptr<cabvfs::PageKey> &key, Journal journal)
{
    close();
    QString error;
    m_openFailureCode = 0;
    sqlite3 *db = openCabinetHandleWithKey(path, key, &error, &m_openFailureCode);
    if (!db)
        throw Error(error);
    adopt(db, path, key, journal);
}

void Connection::openWithVfs(const QString &path, const QString &vfs,
                             const QList<QPair<QString, QString>> &uriParameters)
{
    close();
    QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/");
    QByteArray separator = "?";
    if (!vfs.isEmpty()) {
        uri += separator + "vfs=" + QUrl::toPercentEncoding(vfs);
        separator = "&";
    }
    for (const auto &[name, value] : uriParameters) {
        uri += separator + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        separator = "&";
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        m_openFailureCode = rc;
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw Error(message);
    }
    adopt(db, path, nullptr);
}

void Connection::openMemory()
{
    close();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        throw Error(message);
    }
    adopt(db, QStringLiteral(":memory:"), nullptr);
}

void Connection::adopt(sqlite3 *db, const QString &path, std::shared_ptr<cabvfs::PageKey> key, Journal journal)
{
    m_db = db;
    m_path = path;
    m_key = std::move(key);
    sqlite3_extended_result_codes(m_db, 1);
    // Another process (the identifier library, a second cli run) may hold the write lock for a
    // moment; wait for it instead of failing at once.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    try {
        exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
        // The first statement that reads the file: a damaged or foreign file fails here, before
        // anything is written to it.
        exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        // Before the index is first touched: a table takes its tokenizer when it is first used.
        FullTextIndex::registerTokenizers(m_db);
    } catch (...) {
        m_openFailureCode = sqlite3_extended_errcode(m_db);
        close();
        throw;
    }
    if (journal == Journal::WriteAhead)
        useWriteAheadLog();
}

void Connection::useWriteAheadLog()
{
    try {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // With the write-ahead log, commits need not wait for the disk: each stays
        // all-or-nothing and survives a crash of the program, and only a power cut may take back
        // the last few. Waiting cost more than fetching and parsing a page, and made imports
        // crawl. Without the log (a read-only file) the safe default stays.
        if (journalIsWal())
            exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } catch (...) {
        m_openFailureCode = m_db ? sqlite3_extended_errcode(m_db) : 0;
        close();
        throw;
    }
}

bool Connection::journalIsWal()
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const bool wal = sqlite3_step(statement) == SQLITE_ROW
        && sqlite3_stricmp(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "wal") == 0;
    sqlite3_finalize(statement);
    return wal;
}

void Connection::close()
{
    if (m_db) {
        // close_v2 defers the real close until every statement is finalized, so a statement
        // that outlives its connection by mistake cannot crash the process.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
    m_key.reset();
}

void Connection::exec(const QString &sql)
{
    if (!m_db)
        throw Error(QStringLiteral("The cabinet is not open."));
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message && sqlite3_extended_errcode(m_db) != kDamagedCabinetCode
            ? QString::fromUtf8(message) : lastError();
        sqlite3_free(message);
        throw Error(text);
    }
}

qint64 Connection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Connection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

QString Connection::lastError() const
{
    if (m_db && sqlite3_extended_errcode(m_db) == kDamagedCabinetCode)
        return damagedCabinetMessage(m_path);
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

bool Connection::tableExists(const QString &table)
{
    Statement st(*this, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE"));
    st.bind(1, table);
    return st.step();
}

bool Connection::columnExists(const QString &table, const QString &column)
{
    Statement st(*this, QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name=?2 COLLATE NOCASE"));
    st.bind(1, table);
    st.bind(2, column);
    return st.step();
}

} // namespace kestrum
