#pragma once
// Puts the store steps of several capture tasks into one commit. Each step (a page with its
// links, a frame page, a resource) stays a unit of its own, a savepoint inside the batch, and the
// batch commits once a short time is up, enough pages went in, or the list has nothing left to
// fetch: the index, the write-ahead log and the tree pages every page touches are then written
// once per batch rather than once per page. A task whose last fetch has ended waits for the
// commit before it ends, so it never reports a capture that a failed commit took back. The index
// rows of the documents stored are prepared beside the storing thread (TBatchIndexer) and
// written in that commit or, until enough are ready, a later one of the same cabinet (queued
// meanwhile); the write-ahead log is copied back on a thread of its own.
//
// Only for a list that is the sole writer of its connection while it runs (kestrum-cli's
// capture): anything else written on the connection meanwhile would join the batch.

#include "BatchIndexer.h"
#include "WalCheckpointer.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

namespace kestrum {

class Connection;
class Transaction;
class TDownloadTask;

class TStoreBatch : public QObject
{
    Q_OBJECT
public:
    explicit TStoreBatch(QObject *parent = nullptr);
    // Commits what is open.
    ~TStoreBatch() override;

    // PAGES stored pages or MSEC milliseconds after the first store, whichever comes first,
    // end a batch; 0 pages turns batching off (every step commits by itself).
    void setLimits(int pages, int msec);
    bool isEnabled() const { return m_maxPages > 0; }
    bool isOpen() const { return m_tx != nullptr; }

    // Opens the batch on CONNECTION when it is not open yet, and counts TASK among the writers
    // told of its commit. Nothing when batching is off. Throws Error when no transaction can
    // begin. A batch open on another connection is committed first.
    void join(Connection &connection, TDownloadTask *task);
    // A page (or frame page) went in; a full batch commits from the event loop.
    void pageStored();
    // A new document stored by a step that has ended: indexed in the batch's commit.
    void indexDocument(Connection &connection, FullTextIndex::DocumentValues row);
    // Commits now and tells each writer whether its steps were kept. Never throws.
    void commit() noexcept;
    // Commits when the batch is open on the cabinet file PATH, and hands that cabinet's
    // checkpoints back to its connection (before that cabinet closes).
    void commitIfOn(const QString &path) noexcept;

private:
    // Opens the batch's transaction on CONNECTION, its commits leaving the queue to the indexer.
    // Throws Error when no transaction can begin (the connection's setting is then as it was).
    void begin(Connection &connection);
    // Commits; the index rows handed in go into the index with it when ALLINDEXROWS, or else
    // once they are due (TBatchIndexer).
    void commitBatch(bool allIndexRows) noexcept;

    int m_maxPages = 0;
    int m_msec = 50;
    int m_pages = 0;
    Connection *m_connection = nullptr;
    bool m_indexedAtCommit = true;   // the connection's own setting, given back at the commit
    Connection *m_heldOn = nullptr;  // whose index rows the indexer holds for a later commit
    std::unique_ptr<Transaction> m_tx;
    std::vector<QPointer<TDownloadTask>> m_writers;
    QTimer m_timer;   // ends the batch
    TBatchIndexer m_indexer;
    std::unique_ptr<TWalCheckpointer> m_checkpointer;
};

} // namespace kestrum
