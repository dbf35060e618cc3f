/*
 * Wraps one sqlite3_stmt. Both constructors prepare the SQL at once and throw Error when they
 * cannot. The binders return *this so calls can be chained, step and exec run the statement, and
 * the typed readers convert each column by its stored SQLite type, throwing Error when the value
 * cannot be the type asked for. Every engine result code goes through check, which takes its
 * message from the Connection when there is one and from the bare handle otherwise. Bound text and
 * blobs that their QByteArray owns reach SQLite without a copy and are kept alive in m_bound.
 */
#include "Statement.h"

#include "Connection.h"
#include "core/Error.h"

#include <sqlite3.h>
#include <cmath>
#include <limits>

namespace kestrum {

Statement::Statement(Connection &connection, const QString &sql)
    : m_connection(&connection), m_db(connection.handle()), m_sql(sql)
{
    if (!connection.isOpen())
        throw Error(QStringLiteral("The cabinet is not open."));
    const QByteArray utf8 = sql.toUtf8();
    // A failed prepare leaves m_stmt null and check throws, so no Statement exists to be used.
    check(sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr), "prepare");
}

Statement::Statement(sqlite3 *db, const QString &sql)
    : m_db(db), m_sql(sql)
{
    if (!db)
        throw Error(QStringLiteral("The database is not open."));
    const QByteArray utf8 = sql.toUtf8();
    check(sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr), "prepare");
}

Statement::~Statement()
{
    // The finalize runs in the destructor body, before m_bound is destroyed, so SQLite never holds
    // a pointer into freed bytes from bindShared.
    sqlite3_finalize(m_stmt);
}

void Statement::check(int rc, const char *what) const
{
    // ROW and DONE count as success because step results also pass through here.
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    QString message;
    // An open Connection supplies its own last error. A closed one gives only the generic text for
    // the code, because its handle may be gone.
    if (m_connection)
        message = m_connection->isOpen() ? m_connection->lastError() : QString::fromUtf8(sqlite3_errstr(rc));
    else
        message = QString::fromUtf8(sqlite3_errmsg(m_db));
    // The message names the action and the SQL on one line, as in "no such table: TDoc (prepare:
    // SELECT ...)".
    throw Error(QStringLiteral("%1 (%2: %3)").arg(message, QLatin1String(what), m_sql.simplified()));
}

Statement &Statement::bind(int index, int value)
{
    check(sqlite3_bind_int(m_stmt, index, value), "bind");
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value), "bind");
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value), "bind");
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    // An empty but non-null string goes on to bindShared and binds empty text, not NULL.
    if (value.isNull())
        return bindNull(index);
    bindShared(index, value.toUtf8(), true);
    return *this;
}

Statement &Statement::bind(int index, const QByteArray &value)
{
    if (value.isNull())
        return bindNull(index);
    bindShared(index, value, false);
    return *this;
}

void Statement::bindShared(int index, const QByteArray &value, bool text)
{
    // Bytes the array does not own (fromRawData) may go before the statement runs: SQLite copies
    // those. An empty but non-null byte string stays an empty blob, not NULL.
    const bool owned = !value.isEmpty() && const_cast<QByteArray &>(value).data_ptr().d_ptr() != nullptr;
    // SQLite binds NULL for a null pointer, so an empty array binds through a literal empty string
    // instead.
    const char *bytes = value.isEmpty() ? "" : value.constData();
    const auto size = sqlite3_uint64(value.size());
    // Owned arrays go as SQLITE_STATIC, which promises SQLite that the bytes stay put. The
    // implicitly shared copy kept in m_bound is what keeps that promise.
    void (*lifetime)(void *) = owned ? SQLITE_STATIC : SQLITE_TRANSIENT;
    check(text ? sqlite3_bind_text64(m_stmt, index, bytes, size, lifetime, SQLITE_UTF8)
               : sqlite3_bind_blob64(m_stmt, index, bytes, size, lifetime),
          "bind");
    // m_bound grows to the highest index seen. Entry 0 stays unused because parameters count from
    // 1.
    if (m_bound.size() <= index)
        m_bound.resize(index + 1);
    // Replaced only once SQLite holds the new pointer, so the old bytes outlive their binding.
    m_bound[index] = owned ? value : QByteArray();
}

Statement &Statement::bindText(int index, const QByteArray &utf8)
{
    // Unlike bind(QByteArray), a null array is not turned into NULL here: bindShared binds it as
    // empty text.
    bindShared(index, utf8, true);
    return *this;
}

Statement &Statement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index), "bind");
    return *this;
}

Statement &Statement::bindValue(int index, sqlite3_value *value)
{
    check(sqlite3_bind_value(m_stmt, index, value), "bind");
    return *this;
}

Statement &Statement::bindBlobFrom(int index, sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return bindNull(index);
    // Read the bytes before their length: asking for the blob may convert the value first.
    const void *bytes = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    // A zero-length value may give a null pointer, which would bind NULL, so the literal keeps it
    // an empty blob. TRANSIENT is used because the source bytes belong to another statement's row.
    check(sqlite3_bind_blob(m_stmt, index, bytes ? bytes : "", size, SQLITE_TRANSIENT), "bind");
    return *this;
}

Statement &Statement::bindVariant(int index, const QVariant &value)
{
    if (value.isNull())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        return bind(index, value.toInt());
    // UInt and Long take the 64-bit path because a UInt above 2147483647 does not fit int.
    // ULongLong is not listed and binds as text through the default case.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        return bind(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return bind(index, value.toDouble());
    case QMetaType::QByteArray:
        return bind(index, value.toByteArray());
    default:
        return bind(index, value.toString());
    }
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Leave the statement reusable after a failed step.
    sqlite3_reset(m_stmt);
    check(rc, "step");
    return false;
}

// Any rows produced are stepped past and dropped. sqlite3_changes counts the rows changed by the
// handle's most recently completed INSERT, UPDATE or DELETE.
int Statement::exec()
{
    while (step()) {
    }
    return sqlite3_changes(m_db);
}

void Statement::reset()
{
    // The result code is not checked here, so the error from an earlier failed step is not thrown
    // a second time.
    sqlite3_reset(m_stmt);
}

void Statement::clearBindings()
{
    // Every parameter becomes NULL, and m_bound keeps its bytes until each index is bound again.
    sqlite3_clear_bindings(m_stmt);
}

QByteArrayView Statement::bytesView(int column) const
{
    // Bytes before length, as SQLite asks: the pointer call may convert the value.
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    // A NULL column gives a null pointer and therefore an empty view.
    return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(m_stmt, column) : 0);
}

sqlite3_value *Statement::rawValue(int column) const
{
    return sqlite3_column_value(m_stmt, column);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int Statement::columnIndex(const QString &name) const
{
    const int n = columnCount();
    // The scan is linear, and the first match wins when two columns share a name.
    for (int i = 0; i < n; ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64Value(int column) const
{
    // NULL reads as 0, and a blob goes to the default case and throws.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, column);
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(m_stmt, column);
        // 2^63 is exactly representable; anything at or beyond it cannot be a 64-bit integer.
        if (std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
        break;
    }
    case SQLITE_TEXT: {
        bool ok = false;
        // Text is trimmed first, so " 42 " gives 42, while "12abc" fails and throws.
        const qint64 v = textValue(column).trimmed().toLongLong(&ok);
        if (ok)
            return v;
        break;
    }
    default:
        break;
    }
    throw Error(QStringLiteral("The cabinet holds a value in column %1 that is not a number: %2")
                    .arg(columnName(column), textValue(column).left(40)));
}

int Statement::intValue(int column) const
{
    const qint64 v = int64Value(column);
    // An int64 such as 3000000000 passes int64Value but throws here.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw Error(QStringLiteral("The cabinet holds a value in column %1 that is out of range: %2")
                        .arg(columnName(column)).arg(v));
    return int(v);
}

double Statement::doubleValue(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return 0.0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    default: {
        bool ok = false;
        // Both text and blobs are parsed as text, so "1e3" gives 1000.0.
        const double v = textValue(column).trimmed().toDouble(&ok);
        if (ok)
            return v;
        throw Error(QStringLiteral("The cabinet holds a value in column %1 that is not a number: %2")
                        .arg(columnName(column), textValue(column).left(40)));
    }
    }
}

QString Statement::textValue(int column) const
{
    // Only NULL gives a null pointer and so a null QString. The length is asked for after the
    // text, so embedded zero bytes are kept.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::blobValue(int column) const
{
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    // NULL and empty stay apart: NULL gives a null array, and a zero-length value gives an empty
    // non-null one, which bind turns back into an empty blob.
    if (!data || size <= 0)
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL ? QByteArray() : QByteArray("");
    return QByteArray(static_cast<const char *>(data), size);
}

QVariant Statement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        // Integers always come back as qint64, so bindVariant binds them again through the 64-bit
        // path.
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_TEXT:
        return QVariant(textValue(column));
    case SQLITE_BLOB:
        return QVariant(blobValue(column));
    default:
        return QVariant();
    }
}

QString Statement::escapeLike(const QString &text, QChar escape)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // With the default escape, "50%_off" becomes "50\%\_off" and a backslash is doubled.
        if (c == escape || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += escape;
        out += c;
    }
    return out;
}

} // namespace kestrum
