#include "BatchIndexer.h"

#include "core/DebugLog.h"
#include "store/Connection.h"

#include <sqlite3.h>

namespace kestrum {

TBatchIndexer::TBatchIndexer(int threads)
    : m_threadCount(std::max(1, threads))
{
}

TBatchIndexer::~TBatchIndexer()
{
    finish();
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void TBatchIndexer::add(Connection &connection, FullTextIndex::DocumentValues row)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_queue.push_back(Item{&connection, std::move(row)});
        // Started with the first row: a list that never batches has no threads to spare.
        if (m_threads.empty()) {
            for (int i = 0; i < m_threadCount; ++i)
                m_threads.emplace_back([this] { work(); });
        }
    }
    m_wake.notify_one();
}

void TBatchIndexer::finish()
{
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_idle.wait(l, [this] { return m_queue.empty() && m_busy == 0; });
    }
    // Its statements go before the transaction ends, and before the connection can close.
    std::lock_guard<std::mutex> s(m_store);
    m_writer.reset();
}

void TBatchIndexer::work()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_wake.wait(l, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
        }
        try {
            const FullTextIndex::PreparedRow prepared = FullTextIndex::prepareDocument(item.row);
            item.row.content = QByteArray();   // the page goes as soon as its text is read
            std::lock_guard<std::mutex> s(m_store);
            write(*item.connection, prepared);
        } catch (const std::exception &e) {
            DebugLog::writeLineNoThrow(QStringLiteral("Document %1 was left for the index to take later: %2")
                                           .arg(item.row.id)
                                           .arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            DebugLog::writeLineNoThrow(QStringLiteral("Document %1 was left for the index to take later").arg(item.row.id));
        }
        {
            std::lock_guard<std::mutex> l(m_lock);
            --m_busy;
            if (m_queue.empty() && m_busy == 0)
                m_idle.notify_all();
        }
    }
}

void TBatchIndexer::write(Connection &connection, const FullTextIndex::PreparedRow &row)
{
    // With the batch gone (SQLite ended it, or the cabinet closed) the row went with it, or is
    // queued for a later commit to index: nothing here may commit on its own.
    if (!connection.isOpen() || sqlite3_get_autocommit(connection.handle()))
        return;
    if (!m_writer || m_writerConnection != &connection) {
        m_writer.reset();
        m_writer = std::make_unique<FullTextIndex::PreparedRowWriter>(connection);
        m_writerConnection = &connection;
    }
    m_writer->write(row);
}

} // namespace kestrum
