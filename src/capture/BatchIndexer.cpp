#include "BatchIndexer.h"

#include "core/DebugLog.h"
#include "store/Connection.h"
#include "store/Transaction.h"

#include <sqlite3.h>
#include <optional>

namespace kestrum {

namespace {

// Prepared rows held back for a later commit, in bytes (texts, tokens, packed copies): from
// this much on they go into the index at the next commit, some fifteen pages of text at a time.
// On python3.11-doc 1 to 4 MiB took the same time (a quarter less than a segment per batch of
// 50 ms); more held costs memory, and the larger FTS5's buffer of pending rows grows, the more
// each token written to it costs.
constexpr qsizetype kDueBytes = 1024 * 1024;

qsizetype heldBytes(const FullTextIndex::PreparedRow &row)
{
    qsizetype n = row.packed.size();
    for (const FullTextIndex::TextTokens &t : row.tokens)
        n += t.text.size() + t.tokens.size() + t.lengths.size();
    return n;
}

} // namespace

TBatchIndexer::TBatchIndexer(int threads)
    : m_threadCount(std::max(1, threads))
{
}

TBatchIndexer::~TBatchIndexer()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void TBatchIndexer::add(FullTextIndex::DocumentValues row)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_queue.push_back(std::move(row));
        // Started with the first row: a list that never batches has no threads to spare.
        if (m_threads.empty()) {
            for (int i = 0; i < m_threadCount; ++i)
                m_threads.emplace_back([this] { work(); });
        }
    }
    m_wake.notify_one();
}

void TBatchIndexer::work()
{
    for (;;) {
        FullTextIndex::DocumentValues row;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_wake.wait(l, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            row = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
        }
        std::optional<FullTextIndex::PreparedRow> prepared;
        try {
            prepared = FullTextIndex::prepareDocument(row);
        } catch (...) {
            DebugLog::writeLineNoThrow(QStringLiteral("Document %1 was left for the index to take later.").arg(row.id));
        }
        row = {};   // the page goes as soon as its text is read
        const qsizetype bytes = prepared ? heldBytes(*prepared) : 0;
        std::lock_guard<std::mutex> l(m_lock);
        try {
            if (prepared) {
                m_prepared.push_back(std::move(*prepared));
                m_preparedBytes += bytes;
            }
        } catch (...) {
        }
        if (--m_busy == 0 && m_queue.empty())
            m_idle.notify_all();
    }
}

std::vector<FullTextIndex::PreparedRow> TBatchIndexer::takePrepared(bool wait)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (wait)
        m_idle.wait(l, [this] { return m_queue.empty() && m_busy == 0; });
    else if (m_preparedBytes < kDueBytes)
        return {};
    std::vector<FullTextIndex::PreparedRow> rows;
    rows.swap(m_prepared);
    m_preparedBytes = 0;
    return rows;
}

bool TBatchIndexer::holdsRows()
{
    std::lock_guard<std::mutex> l(m_lock);
    return !m_prepared.empty() || !m_queue.empty() || m_busy > 0;
}

void TBatchIndexer::drop() noexcept
{
    std::unique_lock<std::mutex> l(m_lock);
    m_queue.clear();
    m_idle.wait(l, [this] { return m_busy == 0; });
    m_prepared.clear();
    m_preparedBytes = 0;
}

void TBatchIndexer::writeInto(Connection &connection, bool all) noexcept
{
    const std::vector<FullTextIndex::PreparedRow> rows = takePrepared(all);
    // Without the batch's transaction the rows went with it, or stay queued for a later commit:
    // nothing here may commit on its own.
    if (rows.empty() || !connection.isOpen() || sqlite3_get_autocommit(connection.handle()))
        return;
    try {
        Transaction tx(connection);
        FullTextIndex::PreparedRowWriter writer(connection);
        for (const FullTextIndex::PreparedRow &row : rows)
            writer.write(row);
        tx.commit();
    } catch (const std::exception &e) {
        DebugLog::writeLineNoThrow(QStringLiteral("%1 documents were left for the index to take later: %2")
                                       .arg(rows.size())
                                       .arg(QString::fromLocal8Bit(e.what())));
    }
}

} // namespace kestrum
