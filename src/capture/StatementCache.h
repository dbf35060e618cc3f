#pragma once
// Statements a capture runs for every page and every resource it names (look a resource up,
// link it, append the document), prepared once per connection handle instead of once per use.
// A use resets its statement and clears its values when it ends, so no read stays open between
// events and no page is held by a bound value; a statement asked for while its cached copy is in
// use is prepared afresh for that use. A cabinet opened again has a new handle, and what was
// prepared on the old one is dropped.

#include <QString>
#include <map>
#include <memory>

struct sqlite3;

namespace kestrum {

class Connection;
class Statement;

class TStatementCache
{
public:
    class Use
    {
    public:
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        Statement *operator->() const { return m_statement; }

    private:
        friend class TStatementCache;
        Use(Statement *statement, bool *inUse, std::unique_ptr<Statement> own);
        Statement *m_statement;
        bool *m_inUse;                     // null for a statement of its own
        std::unique_ptr<Statement> m_own;
    };

    TStatementCache();
    ~TStatementCache();
    TStatementCache(const TStatementCache &) = delete;
    TStatementCache &operator=(const TStatementCache &) = delete;

    // SQL prepared on CONNECTION (which must be open). Throws Error when it cannot be prepared.
    Use get(Connection &connection, const QString &sql);
    // Finalizes every statement (before the connection closes).
    void clear();

private:
    struct Entry
    {
        sqlite3 *handle = nullptr;
        std::unique_ptr<Statement> statement;
        bool inUse = false;
    };
    std::map<QString, Entry> m_entries;
};

} // namespace kestrum
