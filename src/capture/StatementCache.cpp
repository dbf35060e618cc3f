/*
 * Keeps one prepared Statement per SQL text and lends it through a Use, which resets it and clears
 * its bindings when it goes away. If the cached statement is already lent out, for example to a
 * nested query with the same SQL, a fresh statement owned by that Use is made instead.
 */
#include "StatementCache.h"

#include "store/Connection.h"
#include "store/Statement.h"

namespace kestrum {

TStatementCache::Use::Use(Statement *statement, bool *inUse, std::unique_ptr<Statement> own)
    : m_statement(statement), m_inUse(inUse), m_own(std::move(own))
{
    if (m_inUse)
        *m_inUse = true;
}

TStatementCache::Use::~Use()
{
    m_statement->reset();
    m_statement->clearBindings();   // a bound page is not kept alive by the cache
    if (m_inUse)
        *m_inUse = false;
}

TStatementCache::TStatementCache() = default;
TStatementCache::~TStatementCache() = default;

TStatementCache::Use TStatementCache::get(Connection &connection, const QString &sql)
{
    Entry &e = m_entries[sql];
    if (e.inUse) {
        auto own = std::make_unique<Statement>(connection, sql);
        Statement *s = own.get();
        return Use(s, nullptr, std::move(own));
    }
    // A statement prepared on a different connection handle is dropped and rebuilt.
    if (!e.statement || e.handle != connection.handle()) {
        e.statement.reset();
        e.statement = std::make_unique<Statement>(connection, sql);
        e.handle = connection.handle();
    }
    return Use(e.statement.get(), &e.inUse, nullptr);
}

void TStatementCache::clear()
{
    m_entries.clear();
}

} // namespace kestrum
