#include "CabinetMaxima.h"

#include "store/vfs/CabinetVfs.h"

#include <sqlite3.h>

namespace kestrum::tallyx {
namespace {

class Database
{
public:
    // sqlite3_close_v2 here and sqlite3_finalize in Query accept null, so a failed open or prepare
    // still cleans up on every return.
    ~Database() { sqlite3_close_v2(m_db); }
    sqlite3 *m_db = nullptr;
};

class Query
{
public:
    ~Query() { sqlite3_finalize(m_stmt); }
    sqlite3_stmt *m_stmt = nullptr;
};

// Table and column names come from the fixed list below, never from the caller.
ReadResult readMax(sqlite3 *db, const char *sql, std::int64_t *out, std::string *error)
{
    Query q;
    if (sqlite3_prepare_v2(db, sql, -1, &q.m_stmt, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return ReadResult::DatabaseError;
    }
    const int rc = sqlite3_step(q.m_stmt);
    // An aggregate without GROUP BY yields one row even on an empty table, so anything else is an
    // error.
    if (rc != SQLITE_ROW) {
        *error = sqlite3_errmsg(db);
        return ReadResult::DatabaseError;
    }
    switch (sqlite3_column_type(q.m_stmt, 0)) {
    // max() over an empty table is NULL, reported as 0.
    case SQLITE_NULL:
        *out = 0;
        return ReadResult::Ok;
    case SQLITE_INTEGER:
        *out = sqlite3_column_int64(q.m_stmt, 0);
        return ReadResult::Ok;
    default:
        *error = std::string(sql) + ": the largest identifier is not an integer";
        return ReadResult::NotAnInteger;
    }
}

} // namespace

ReadResult readCabinetMaxima(const std::string &path, const char *password, CabinetMaxima *out,
                             std::string *error)
{
    Database db;
    if (cabvfs::classify(path) == cabvfs::FileKind::Protected) {
        // The encrypting layer opens for writing; this connection refuses every write.
        try {
            // A null password is passed on as empty.
            db.m_db = cabvfs::openCabinet(path, std::string(password ? password : ""));
        } catch (const cabvfs::VfsError &e) {
            *error = e.what();
            // Only a wrong or missing password maps to PasswordError; any other failure of the
            // layer is a database error.
            const bool badPassword = e.code() == cabvfs::VfsError::WrongPassword
                                  || e.code() == cabvfs::VfsError::PasswordNeeded;
            return badPassword ? ReadResult::PasswordError : ReadResult::DatabaseError;
        }
        if (sqlite3_exec(db.m_db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
            *error = sqlite3_errmsg(db.m_db);
            return ReadResult::DatabaseError;
        }
    } else if (sqlite3_open_v2(path.c_str(), &db.m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
               != SQLITE_OK) {
        // A plain cabinet needs no password, whatever the caller passed.
        *error = db.m_db ? sqlite3_errmsg(db.m_db) : "out of memory";
        return ReadResult::DatabaseError;
    }
    // Waits up to 5000 ms on a lock held by another connection before a query fails.
    sqlite3_busy_timeout(db.m_db, 5000);
    const struct {
        const char *sql;
        std::int64_t *target;
    } queries[] = {
        {"select max(FDirID) as MID from TDirectory", &out->folder},
        {"select max(FDocID) as MID from TDoc", &out->document},
        {"select max(FResID) as MID from TRes", &out->resource},
    };
    for (const auto &q : queries) {
        const ReadResult r = readMax(db.m_db, q.sql, q.target, error);
        // Stops at the first failure; maxima already stored in OUT keep their values.
        if (r != ReadResult::Ok)
            return r;
    }
    return ReadResult::Ok;
}

} // namespace kestrum::tallyx
