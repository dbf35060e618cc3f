/*
 * Wraps one prepared statement on a bare sqlite3 handle and turns each failed SQLite call into an
 * Error carrying the handle's current message. The constructor prepares the SQL and the destructor
 * finalizes it. In between, callers bind parameters, step through rows, read columns as raw
 * sqlite3_value pointers or typed values, and reset to run the statement again. Bind calls report
 * failure through check, while step handles ROW and DONE itself.
 */
#include "RawStatement.h"

#include "core/Error.h"

#include <sqlite3.h>

namespace kestrum {

RawStatement::RawStatement(sqlite3 *db, const QString &sql)
    : m_db(db)
{
    // A length of -1 makes SQLite read up to the terminating zero. The temporary QByteArray lives
    // to the end of this full expression, which is long enough for prepare.
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

RawStatement::~RawStatement()
{
    sqlite3_finalize(m_stmt);
}

void RawStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

bool RawStatement::step()
{
    // Any other result, such as BUSY after the timeout or a constraint failure, becomes an Error.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw Error(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void RawStatement::reset()
{
    // reset rewinds the statement, and clear_bindings sets every parameter back to NULL, so a
    // value from the previous run cannot carry into the next one.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int RawStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

int RawStatement::columnIndex(const QString &name) const
{
    // A linear search in which the first match wins, so with duplicate names the earliest column
    // is returned. Example: "fdocid" finds FDocID.
    for (int i = 0; i < columnCount(); ++i) {
        if (name.compare(QString::fromUtf8(sqlite3_column_name(m_stmt, i)), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

sqlite3_value *RawStatement::value(int column) const
{
    // The pointer belongs to the statement and stays valid only until the next step, reset or
    // finalize.
    return sqlite3_column_value(m_stmt, column);
}

bool RawStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 RawStatement::int64Value(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString RawStatement::textValue(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // A NULL column has no text pointer and yields a null QString. The byte count is taken after
    // the text, so it measures the UTF-8 form, and passing the length keeps embedded zeros.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)) : QString();
}

void RawStatement::bindValue(int index, sqlite3_value *value)
{
    check(sqlite3_bind_value(m_stmt, index, value));
}

void RawStatement::bindBlobFrom(int index, sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        bindNull(index);
        return;
    }
    // Read the bytes before their length: asking for the blob may convert the value first.
    const void *bytes = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    // A zero-length blob comes back as a null pointer; binding "" with size 0 stores an empty blob
    // rather than NULL. SQLITE_TRANSIENT makes SQLite copy bytes that belong to the source value.
    check(sqlite3_bind_blob(m_stmt, index, bytes ? bytes : "", size, SQLITE_TRANSIENT));
}

void RawStatement::bindText(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when this method
    // returns.
    check(sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

void RawStatement::bindInt(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
}

void RawStatement::bindDouble(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value));
}

void RawStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
}

} // namespace kestrum
