#include "StoreBatch.h"

#include "DownloadTask.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/Transaction.h"

#include <algorithm>

namespace kestrum {

TStoreBatch::TStoreBatch(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { commitBatch(false); });
}

TStoreBatch::~TStoreBatch()
{
    commit();
    m_checkpointer.reset();
}

void TStoreBatch::setLimits(int pages, int msec)
{
    m_maxPages = std::max(0, pages);
    m_msec = std::max(0, msec);
    if (!isEnabled()) {
        commit();
        m_checkpointer.reset();
    }
}

void TStoreBatch::join(Connection &connection, TDownloadTask *task)
{
    if (!isEnabled())
        return;
    // A batch SQLite ended by itself (after a failed write it may roll back the whole
    // transaction) is over: its writers hear that, and this step begins the next one.
    if ((m_tx && (m_connection != &connection || m_tx->isLost())) || (m_heldOn && m_heldOn != &connection))
        commit();
    if (!m_tx) {
        if (!m_checkpointer || !m_checkpointer->serves(connection)) {
            m_checkpointer.reset();
            m_checkpointer = std::make_unique<TWalCheckpointer>(connection);
        }
        begin(connection);
        m_pages = 0;
        m_timer.start(m_msec);
    }
    if (std::find(m_writers.begin(), m_writers.end(), task) == m_writers.end())
        m_writers.emplace_back(task);
}

void TStoreBatch::pageStored()
{
    // From the event loop, not inside the store step: the commit ends tasks, the step's own
    // among them.
    if (m_tx && ++m_pages >= m_maxPages)
        m_timer.start(0);
}

void TStoreBatch::indexDocument(Connection &connection, FullTextIndex::DocumentValues row)
{
    if (m_tx && m_connection == &connection && FullTextIndex::exists(connection))
        m_indexer.add(std::move(row));
}

void TStoreBatch::commit() noexcept
{
    // Index rows an earlier batch left for later get a commit of their own.
    if (!m_tx && m_heldOn) {
        try {
            begin(*m_heldOn);
        } catch (const std::exception &e) {
            DebugLog::writeLineNoThrow(QStringLiteral("TStoreBatch: the index rows were left queued: %1").arg(QString::fromLocal8Bit(e.what())));
            m_indexer.drop();
        }
        m_heldOn = nullptr;
    }
    commitBatch(true);
}

void TStoreBatch::begin(Connection &connection)
{
    // The index rows of the batch's documents are the indexer's to write, and it may leave them
    // queued for a later batch: the commit must not index them itself.
    m_indexedAtCommit = connection.indexesAtCommit();
    connection.setIndexesAtCommit(false);
    try {
        m_tx = std::make_unique<Transaction>(connection);
    } catch (...) {
        connection.setIndexesAtCommit(m_indexedAtCommit);
        throw;
    }
    m_connection = &connection;
}

void TStoreBatch::commitBatch(bool allIndexRows) noexcept
{
    m_timer.stop();
    if (!m_tx)
        return;
    m_indexer.writeInto(*m_connection, allIndexRows);
    bool kept = false;
    try {
        m_tx->commit();
        kept = true;
    } catch (const std::exception &e) {
        DebugLog::writeLineNoThrow(QStringLiteral("TStoreBatch: the commit failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    m_tx.reset();   // rolls back what a failed commit left
    m_connection->setIndexesAtCommit(m_indexedAtCommit);
    if (!kept)
        m_indexer.drop();   // their documents may be gone; those that are not stay queued
    m_heldOn = kept && m_indexer.holdsRows() ? m_connection : nullptr;
    m_connection = nullptr;
    m_pages = 0;
    // Writers that join a batch opened from here go into the next one.
    std::vector<QPointer<TDownloadTask>> writers;
    writers.swap(m_writers);
    for (const QPointer<TDownloadTask> &task : writers) {
        if (task)
            task->batchEnded(kept);
    }
}

void TStoreBatch::commitIfOn(const QString &path) noexcept
{
    if ((m_tx && m_connection && m_connection->path() == path) || (m_heldOn && m_heldOn->path() == path))
        commit();
    if (m_checkpointer && m_checkpointer->path() == path)
        m_checkpointer.reset();
}

} // namespace kestrum
