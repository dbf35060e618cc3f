/*
 * Sets SQLite's synchronous level to NORMAL for the guard's lifetime, and only when the database
 * uses WAL and its level is higher. The destructor restores the saved level.
 */
#include "exchange/BulkWriteMode.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/Statement.h"

namespace kestrum {

TBulkWriteMode::TBulkWriteMode(Connection &connection)
    : m_connection(connection)
{
    Statement mode(connection, QStringLiteral("PRAGMA journal_mode"));
    if (!mode.step() || mode.textValue(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return;
    Statement sync(connection, QStringLiteral("PRAGMA synchronous"));
    if (!sync.step())
        return;
    const int previous = sync.intValue(0);
    // SQLite reports the level as a number (0 OFF, 1 NORMAL, 2 FULL, 3 EXTRA); for example, 2 is
    // saved here and restored later.
    if (previous <= 1)
        return;   // already NORMAL or OFF
    connection.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    m_previous = previous;
}

TBulkWriteMode::~TBulkWriteMode()
{
    if (m_previous < 0 || !m_connection.isOpen())
        return;
    // A destructor must not throw, so a failed restore is only logged.
    try {
        m_connection.exec(QStringLiteral("PRAGMA synchronous=%1").arg(m_previous));
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
}

} // namespace kestrum
