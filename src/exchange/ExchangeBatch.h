#pragma once
// Imports and copies commit several documents at a time: a commit of its own for each one cost
// more than the document itself once a cabinet keeps its full-text index and list index. Each
// document is still written inside a transaction guard of its own (a savepoint of the batch), so
// it goes in whole or not at all; a stop or an error keeps the documents written before it.
// Whatever must wait for a document to be committed (the notice that shows it in the windows)
// runs after the commit.

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <vector>

namespace kestrum {

class Connection;
class Transaction;

class TExchangeBatch
{
public:
    explicit TExchangeBatch(Connection &connection);
    // Commits what is open, whatever ends the work.
    ~TExchangeBatch();
    TExchangeBatch(const TExchangeBatch &) = delete;
    TExchangeBatch &operator=(const TExchangeBatch &) = delete;

    // Before a document is written: opens a batch unless one is open.
    void begin();
    // After it is written: AFTER runs once it is committed; a full or old batch commits now.
    void documentDone(std::function<void()> after = {});
    void commit();

private:
    void drop();

    Connection &m_connection;
    std::unique_ptr<Transaction> m_tx;
    std::vector<std::function<void()>> m_after;
    int m_documents = 0;
    QElapsedTimer m_age;
};

} // namespace kestrum
