/*
 * Builds and inspects cabinet files for the updater tests directly through SQLite's C API. SqlFile
 * holds one connection for its lifetime. Its queries funnel through rows(), where bindAll turns
 * QVariant arguments into positional parameters and columnValue turns each result column back into
 * a QVariant. m_ok and m_error only ever move to failure, so one failed call makes every later
 * exec return false.
 */
#include "OldCabinetFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <sqlite3.h>

namespace kestrum::test {
namespace {

// Binds the values to ?1, ?2, … in list order and picks the SQLite type from the QVariant: null,
// blob, double, 64-bit integer, or otherwise text via toString. SQLITE_TRANSIENT makes SQLite copy
// the bytes, because b and t die at the end of each iteration. Stops at the first bind that fails.
bool bindAll(sqlite3_stmt *st, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(st, i + 1);
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(st, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(st, i + 1, v.toDouble());
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
        } else {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, i + 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

// Reverses bindAll for one column by storage class: integers always come back as qint64, and SQL
// NULL yields an invalid QVariant.
QVariant columnValue(sqlite3_stmt *st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, c);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
    case SQLITE_BLOB: {
        const char *bytes = static_cast<const char *>(sqlite3_column_blob(st, c));
        return QByteArray(bytes, sqlite3_column_bytes(st, c));
    }
    default:
        return QVariant();
    }
}

} // namespace

SqlFile::SqlFile(const QString &path)
{
    m_ok = sqlite3_open(QFile::encodeName(path).constData(), &m_db) == SQLITE_OK;
    if (!m_ok)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    else
        sqlite3_exec(m_db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);   // fixtures only
}

SqlFile::~SqlFile()
{
    sqlite3_close(m_db);
}

QList<QVariantList> SqlFile::rows(const QString &sql, const QVariantList &values)
{
    QList<QVariantList> result;
    sqlite3_stmt *st = nullptr;
    // Only the first statement in sql is prepared, because the tail is ignored. A failed prepare
    // or bind marks the object failed and returns no rows; finalizing a null statement is a no-op.
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK || !bindAll(st, values)) {
        m_ok = false;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(st);
        return result;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            row << columnValue(st, c);
        result << row;
    }
    // A step error keeps the rows read so far but still marks the object failed.
    if (rc != SQLITE_DONE) {
        m_ok = false;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    sqlite3_finalize(st);
    return result;
}

bool SqlFile::exec(const QString &sql, const QVariantList &values)
{
    // Without parameters, sqlite3_exec runs every statement in the text, which is how whole schema
    // scripts load. With parameters, only the first statement runs through rows, and its results
    // are dropped.
    if (values.isEmpty()) {
        char *message = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            m_ok = false;
            m_error = QString::fromUtf8(message);
            sqlite3_free(message);
        }
        return m_ok;
    }
    rows(sql, values);
    return m_ok;
}

QVariant SqlFile::value(const QString &sql, const QVariantList &values)
{
    const QList<QVariantList> r = rows(sql, values);
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

bool makeOldCabinet(const QString &path, const QString &version)
{
    QString schema = version;
    // 1.0.5 and 1.0.6 reuse the 1.0.1 script, but DBVer still records the requested version:
    // "1.0.6" loads 1.0.1.sql and then stores "1.0.6".
    if (version == QLatin1String("1.0.5") || version == QLatin1String("1.0.6"))
        schema = QStringLiteral("1.0.1");
    QFile file(QStringLiteral(KESTRUM_TEST_SOURCE_DIR "/data/schema/old/%1.sql").arg(schema));
    // The script is opened before SqlFile touches path, so a missing script leaves no database
    // file behind.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    SqlFile db(path);
    return db.exec(QString::fromUtf8(file.readAll()))
           && db.exec(QStringLiteral("update TSysParam set FValue=?1 where FName='DBVer'"), {version});
}

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace kestrum::test
