#pragma once
// Indexes the documents a store batch takes in on threads of its own, so the thread that stores
// pages only stores them. Reading a page's text and packing the index's copy of it happen in
// parallel; putting a row into the index needs the batch's connection and transaction, and
// happens between the storing thread's steps, never inside one: a step rolled back must not take
// half an index row with it, nor a row the index is writing take back a step. Before the batch
// commits, finish() waits for every row handed in, so each commit holds its pages' index rows.
// A row that cannot be indexed stays in the index's queue, as if it had never been handed in.

#include "store/PreparedIndexRow.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum {

class Connection;

class TBatchIndexer
{
public:
    explicit TBatchIndexer(int threads = 2);
    // Waits for the rows handed in, then ends its threads.
    ~TBatchIndexer();
    TBatchIndexer(const TBatchIndexer &) = delete;
    TBatchIndexer &operator=(const TBatchIndexer &) = delete;

    // Held by the storing thread for each store step of the batch.
    std::unique_lock<std::mutex> lockStore() { return std::unique_lock<std::mutex>(m_store); }
    // ROW was stored by a step that has ended, in the transaction open on CONNECTION.
    void add(Connection &connection, FullTextIndex::DocumentValues row);
    // Waits until every row handed in is indexed (or left queued). Not while holding lockStore().
    void finish();

private:
    struct Item
    {
        Connection *connection = nullptr;
        FullTextIndex::DocumentValues row;
    };
    void work();
    void write(Connection &connection, const FullTextIndex::PreparedRow &row);

    const int m_threadCount;
    std::mutex m_store;   // a store step, or one row going into the index
    std::unique_ptr<FullTextIndex::PreparedRowWriter> m_writer;   // under m_store
    Connection *m_writerConnection = nullptr;
    std::mutex m_lock;    // the line below
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_queue;
    int m_busy = 0;       // rows taken from the line and not done
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace kestrum
