#pragma once
// Prepares the full-text index rows of the documents a store batch takes in on threads of its
// own (reading each page's text and packing the index's copy of it), and puts them into the
// index at a batch's commit, in its transaction: the thread that stores pages only stores them.
// They go in as one unit with no store step between them, since FTS5 writes what it holds to a
// segment of its own at every savepoint, and they may wait for a later batch: the rows of
// several batches in one segment cost FTS5 far less than a segment per batch, since pages
// share most of their tokens. Meanwhile the rows stay in the index's queue, where searches find
// them as they find any row not indexed yet. A row that cannot be indexed stays queued, as if it
// had never been handed in.

#include "store/fulltext/PreparedIndexRow.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum {

class Connection;

class TBatchIndexer
{
public:
    explicit TBatchIndexer(int threads = 1);
    // Drops what was handed in (it stays queued) and ends its threads.
    ~TBatchIndexer();
    TBatchIndexer(const TBatchIndexer &) = delete;
    TBatchIndexer &operator=(const TBatchIndexer &) = delete;

    // A new document, stored in the open batch.
    void add(FullTextIndex::DocumentValues row);
    // Puts rows handed in into the index of CONNECTION, inside its open transaction: with ALL,
    // every row (waiting for those still being prepared); otherwise the rows prepared so far,
    // once they are worth a segment of their own. With no transaction open (the batch was lost)
    // the rows are dropped. Never throws.
    void writeInto(Connection &connection, bool all) noexcept;
    // Whether rows handed in wait to be written.
    bool holdsRows();
    // Drops every row handed in (after a failed commit took back their index rows).
    void drop() noexcept;

private:
    void work();
    // The rows prepared, once every row handed in is (with WAIT) or once they are due.
    std::vector<FullTextIndex::PreparedRow> takePrepared(bool wait);

    const int m_threadCount;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<FullTextIndex::DocumentValues> m_queue;
    std::vector<FullTextIndex::PreparedRow> m_prepared;
    qsizetype m_preparedBytes = 0;
    int m_busy = 0;   // rows taken from the line and not prepared yet
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace kestrum
