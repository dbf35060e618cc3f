/*
 * Opens a cabinet read-only for the updater and answers the few questions a migration asks of it:
 * whether a table exists, which layout version TSysParam records, and how many rows a table holds.
 * open classifies the file first. A protected file goes through the encrypting layer with
 * query_only switched on, and a plain one goes through sqlite3_open_v2 read-only; both get a
 * five-second busy timeout. Every query runs on the single handle in m_db, so open must succeed
 * before any query is made.
 */
#include "OldCabinet.h"

#include "store/Statement.h"
#include "core/Error.h"
#include "core/SecretWipe.h"
#include "store/vfs/CabinetVfs.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <sqlite3.h>

namespace kestrum {

OldCabinet::~OldCabinet()
{
    close();
}

bool OldCabinet::isProtected(const QString &path) const
{
    return cabvfs::classify(QFile::encodeName(path).toStdString()) == cabvfs::FileKind::Protected;
}

void OldCabinet::open(const QString &path, const QString &password)
{
    // Releases the handle from any earlier open, so one object can be reopened on another file
    // without leaking the first connection.
    close();
    const std::string file = QFile::encodeName(path).toStdString();
    switch (cabvfs::classify(file)) {
    case cabvfs::FileKind::Missing:
        throw Error(QStringLiteral("missing file：%1").arg(path));
    case cabvfs::FileKind::NotCabinet:
        throw Error(QStringLiteral("Not a cabinet: %1").arg(path));
    case cabvfs::FileKind::Protected:
        try {
            // The password is copied into a std::string for the encrypting layer, and the scope
            // guard wipes that copy when the block is left, whether openCabinet returns or throws.
            std::optional<std::string> secret = password.toStdString();
            const auto wipe = qScopeGuard([&secret] { wipeSecret(*secret); });
            m_db = cabvfs::openCabinet(file, secret);
        } catch (const cabvfs::VfsError &e) {
            // A wrong password and a missing one give the same message, so the caller sees a
            // single password failure; every other layer error keeps its own text.
            if (e.code() == cabvfs::VfsError::WrongPassword || e.code() == cabvfs::VfsError::PasswordNeeded)
                throw Error(QStringLiteral("The password does not open the cabinet %1.").arg(path));
            throw Error(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what())));
        }
        // The encrypting layer opens for writing; this connection refuses every write instead.
        if (sqlite3_exec(m_db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // The message is read before close, because closing frees the handle it comes from.
            const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
            close();
            throw Error(message);
        }
        // A lock held by another connection is waited on for up to 5000 ms before a query fails as
        // busy.
        sqlite3_busy_timeout(m_db, 5000);
        return;
    case cabvfs::FileKind::Plain:
        break;
    }
    // FULLMUTEX opens the connection in serialized mode.
    const int rc = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed sqlite3_open_v2 can still hand back a handle whose error message explains the
        // failure; with no handle, only the return code's text is available. close then releases
        // the failed handle in either case.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                     : QString::fromUtf8(sqlite3_errstr(rc));
        close();
        throw Error(QStringLiteral("%1: %2").arg(path, message));
    }
    sqlite3_busy_timeout(m_db, 5000);
}

void OldCabinet::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool OldCabinet::hasTable(const QString &table)
{
    // Matching with nocase makes "tdoc" and "TDoc" the same table. step returns true only when a
    // row came back.
    Statement st(m_db, QStringLiteral(
        "select 1 from sqlite_master where type='table' and name=?1 collate nocase"));
    st.bind(1, table);
    return st.step();
}

QString OldCabinet::layoutVersion()
{
    // A layout without TSysParam yields an empty version, which copyRoutineFor maps to routine 0.
    if (!hasTable(QStringLiteral("TSysParam")))
        return QString();
    Statement st(m_db, QStringLiteral("select FValue from TSysParam where FName=?1 collate nocase"));
    st.bind(1, QStringLiteral("DBVer"));
    return st.step() ? st.textValue(0) : QString();
}

qint64 OldCabinet::rowCount(const QString &table, int minFolder)
{
    // Table names are the updater's own constants; anything else is a programming error.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z]+$"));
    // The name is pasted into the SQL because identifiers cannot be bound, so only letters are
    // accepted.
    if (!plainName.match(table).hasMatch())
        throw Error(QStringLiteral("[内部错误] %1: %2").arg(QStringLiteral("OldCabinet.rowCount"), table));
    if (!hasTable(table))
        return 0;
    QString sql = QStringLiteral("select count(*) from \"%1\"").arg(table);
    // Example: rowCount("TDirectory", 11) counts only folders 11 and up, the same filter copyTable
    // applies to folders.
    if (minFolder > 0)
        sql += QStringLiteral(" where FDirID>=?1");
    Statement st(m_db, sql);
    if (minFolder > 0)
        st.bind(1, minFolder);
    // count(*) always returns exactly one row, so the result of step is not checked.
    st.step();
    return st.int64Value(0);
}

} // namespace kestrum
