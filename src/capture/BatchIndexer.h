#pragma once
// Prepares the full-text index rows of the documents a store batch takes in on threads of its
// own (reading each page's text and packing the index's copy of it), and puts them into the
// index when the batch commits, in its transaction: the thread that stores pages only stores
// them, and FTS5 still gets each batch's rows in one go. They go in as one unit with no store
// step between them, since FTS5 writes what it holds to a segment of its own at every savepoint.
// A row that cannot be indexed stays in the index's queue, as if it had never been handed in.

#include "store/PreparedIndexRow.h"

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
    // Waits for the rows handed in and puts them into the index of CONNECTION, inside its open
    // transaction; with none open (the batch was lost) they are dropped. Never throws.
    void writeInto(Connection &connection) noexcept;

private:
    void work();
    // Waits until every row handed in is prepared, and takes them.
    std::vector<FullTextIndex::PreparedRow> takePrepared();

    const int m_threadCount;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<FullTextIndex::DocumentValues> m_queue;
    std::vector<FullTextIndex::PreparedRow> m_prepared;
    int m_busy = 0;   // rows taken from the line and not prepared yet
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace kestrum
