#pragma once
// While an engine appends thousands of documents, each in a transaction of its own, waiting for
// the disk at every commit would make it crawl. In WAL mode the guard lets commits skip that
// wait (synchronous NORMAL): every document is still all-or-nothing and nothing is lost when the
// program itself fails; only a power cut may drop the last few. The old setting comes back when
// the guard goes.

namespace kestrum {

class Connection;

class TBulkWriteMode
{
public:
    explicit TBulkWriteMode(Connection &connection);
    ~TBulkWriteMode();
    TBulkWriteMode(const TBulkWriteMode &) = delete;
    TBulkWriteMode &operator=(const TBulkWriteMode &) = delete;

private:
    Connection &m_connection;
    int m_previous = -1;   // -1: left alone
};

} // namespace kestrum
