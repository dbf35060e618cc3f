#include "exchange/ExchangeBatch.h"

#include "store/Transaction.h"

namespace kestrum {

namespace {

constexpr int kDocuments = 64;
constexpr qint64 kMsec = 50;

} // namespace

TExchangeBatch::TExchangeBatch(Connection &connection) : m_connection(connection) {}

TExchangeBatch::~TExchangeBatch()
{
    // Left by an error: the documents written before it stand whole (the one that failed rolled
    // its own savepoint back), and stay, as they did when each was committed alone.
    try {
        commit();
    } catch (...) {
    }
}

void TExchangeBatch::begin()
{
    // Closing the connection (a cabinet closed or switched under the work) rolled it back.
    if (m_tx && m_tx->isLost())
        drop();
    if (m_tx)
        return;
    m_tx = std::make_unique<Transaction>(m_connection);
    m_documents = 0;
    m_age.start();
}

void TExchangeBatch::documentDone(std::function<void()> after)
{
    if (after)
        m_after.push_back(std::move(after));
    if (++m_documents >= kDocuments || m_age.hasExpired(kMsec))
        commit();
}

void TExchangeBatch::drop()
{
    m_tx.reset();
    m_after.clear();   // their documents are gone
}

void TExchangeBatch::commit()
{
    if (m_tx && m_tx->isLost())
        drop();
    if (m_tx)
        m_tx->commit();
    m_tx.reset();
    const std::vector<std::function<void()>> after = std::move(m_after);
    m_after.clear();
    for (const auto &run : after)
        run();
}

} // namespace kestrum
