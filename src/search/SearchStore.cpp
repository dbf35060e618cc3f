/*
 * Reads and writes stored searches as method and parameter rows per search identifier in
 * TSrhCmdStore. It also keeps TSrhConstruction as an index of each saved search's name, parent and
 * memo, rebuilt from those rows. Writes that touch several rows run inside a Transaction. Saving
 * and importing take the next identifier from maxSearchID, write the rows and then rebuild the
 * index. fillSearchTree and deleteSearchNode read the index, not the command rows, so they see a
 * search only after rebuildConstruction has run.
 */
#include "SearchStore.h"

#include "SearchDefinitionFile.h"
#include "SearchText.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QHash>
#include <QSet>
#include <functional>

namespace kestrum {

TSearchStore::TSearchStore(Connection &connection)
    : m_connection(connection)
{
}

void TSearchStore::addCommand(int sid, const QString &param, const QString &method)
{
    Statement st(m_connection, QStringLiteral("insert into TSrhCmdStore (FSID, FMethod, FParam) values (?1, ?2, ?3)"));
    // Arguments come as param then method but bind in column order method, param; a null param is
    // stored as an empty string.
    st.bindAll(sid, method, param.isNull() ? QStringLiteral("") : param);
    st.exec();
}

TSearchCommands TSearchStore::commands(int sid) const
{
    TSearchCommands rows;
    Statement st(m_connection, QStringLiteral("select FMethod, FParam from TSrhCmdStore where FSID=?1 order by rowid"));
    st.bind(1, sid);
    while (st.step())
        rows.push_back({st.textValue(0).toUpper(), st.isNull(1) ? QStringLiteral("") : st.textValue(1)});
    return rows;
}

bool TSearchStore::exists(int sid) const
{
    Statement st(m_connection, QStringLiteral("select 1 from TSrhCmdStore where FSID=?1 limit 1"));
    st.bind(1, sid);
    return st.step();
}

void TSearchStore::storeWorkingSearch(const TSearchCommands &kindRows, const QDateTime &now)
{
    Transaction tx(m_connection);
    // The old working-search rows are removed first, so the rows below are written in a fixed
    // order: name, memo, the kind's rows, result.
    Statement del(m_connection, QStringLiteral("delete from TSrhCmdStore where FSID=?1"));
    del.bind(1, WorkingSearch);
    del.exec();
    addCommand(WorkingSearch, WorkingSearchName, SearchMethod::Name);
    addCommand(WorkingSearch, dateTimeText(now), SearchMethod::Memo);
    for (const TSearchCommand &row : kindRows)
        addCommand(WorkingSearch, row.param, row.method);
    addCommand(WorkingSearch, QStringLiteral("0"), SearchMethod::Result);
    tx.commit();
}

int TSearchStore::maxSearchID() const
{
    Statement st(m_connection, QStringLiteral("select max(FSID) from TSrhCmdStore where FSID>0"));
    // With no saved search the maximum is null and 1 is returned, so the first new search gets
    // identifier 2.
    const int max = st.step() && !st.isNull(0) ? st.intValue(0) : 0;
    return max > 0 ? max : 1;
}

bool TSearchStore::saveSearchAs(int source, int target, const QString &name)
{
    // Rows are read before the transaction. Only the name row's parameter is replaced; every other
    // row, the result included, is copied as it stands.
    const TSearchCommands rows = commands(source);
    if (rows.empty())
        return false;
    Transaction tx(m_connection);
    Statement del(m_connection, QStringLiteral("delete from TSrhCmdStore where FSID=?1"));
    del.bind(1, target);
    del.exec();
    for (const TSearchCommand &row : rows)
        addCommand(target, row.method == SearchMethod::Name ? name : row.param, row.method);
    tx.commit();
    return true;
}

int TSearchStore::saveWorkingSearch(const QString &name)
{
    Transaction tx(m_connection);
    // The identifier is taken inside the same transaction that writes the rows and rebuilds the
    // index.
    const int sid = maxSearchID() + 1;
    if (!saveSearchAs(WorkingSearch, sid, name))
        return 0;
    rebuildConstruction();
    tx.commit();
    return sid;
}

void TSearchStore::rebuildConstruction()
{
    Transaction tx(m_connection);
    m_connection.exec(QStringLiteral("delete from TSrhConstruction"));
    struct Entry { QString name; int parent = 0; QString memo; };
    std::vector<std::pair<int, Entry>> entries;
    // Only the name, parent and memo rows are read, with the working search left out. A search
    // with none of these rows gets no index entry.
    Statement st(m_connection, QStringLiteral(
        "select FSID, upper(FMethod), FParam from TSrhCmdStore where FSID<>0 and upper(FMethod) in "
        "('SRH_NAME', 'SRH_PSRH', 'SRH_MEMO') order by FSID, rowid"));
    while (st.step()) {
        const int sid = st.intValue(0);
        // The order by keeps one identifier's rows together, so a new entry starts whenever the
        // identifier changes.
        if (entries.empty() || entries.back().first != sid)
            entries.push_back({sid, Entry{}});
        Entry &e = entries.back().second;
        const QString method = st.textValue(1);
        const QString param = st.textValue(2);
        // When a search has two rows of one method, the later one wins.
        if (method == SearchMethod::Name)
            e.name = param;
        else if (method == SearchMethod::Parent)
            e.parent = param.trimmed().toInt();
        else
            e.memo = param;
    }
    Statement ins(m_connection, QStringLiteral("insert into TSrhConstruction (FSID, FPSID, FName, FMemo) values (?1, ?2, ?3, ?4)"));
    for (const auto &[sid, e] : entries) {
        // One prepared statement serves every entry, so it is reset before each new set of
        // bindings.
        ins.reset();
        ins.bindAll(sid, e.parent, e.name, e.memo);
        ins.exec();
    }
    tx.commit();
}

QStringList TSearchStore::getResultList(int sid) const
{
    const QString param = commandParam(commands(sid), SearchMethod::Result);
    return splitList(param);
}

void TSearchStore::storeResult(int sid, const QStringList &list)
{
    // Every result row of SID is replaced by one new row, which comes last in rowid order.
    Transaction tx(m_connection);
    Statement del(m_connection, QStringLiteral("delete from TSrhCmdStore where FSID=?1 and upper(FMethod)='SRH_RESULT'"));
    del.bind(1, sid);
    del.exec();
    addCommand(sid, joinList(list), SearchMethod::Result);
    tx.commit();
}

namespace {

struct ConstructionRow { int sid; int parent; QString name; };

std::vector<ConstructionRow> constructionRows(Connection &connection)
{
    std::vector<ConstructionRow> rows;
    // Rows come in insertion order, which fillSearchTree keeps for the top-level searches.
    Statement st(connection, QStringLiteral("select FSID, FPSID, FName from TSrhConstruction order by rowid"));
    while (st.step())
        rows.push_back({st.intValue(0), st.intValue(1), st.textValue(2)});
    return rows;
}

} // namespace

std::vector<TSearchNode> TSearchStore::fillSearchTree() const
{
    const std::vector<ConstructionRow> rows = constructionRows(m_connection);
    QSet<int> known;
    for (const ConstructionRow &r : rows)
        known.insert(r.sid);
    QHash<int, std::vector<const ConstructionRow *>> children;
    std::vector<const ConstructionRow *> roots;
    for (const ConstructionRow &r : rows) {
        // A parent of 0, the search itself, or an identifier with no index row puts the search at
        // the top level.
        if (r.parent == 0 || r.parent == r.sid || !known.contains(r.parent))
            roots.push_back(&r);
        else
            children[r.parent].push_back(&r);
    }
    // Keeps a search from being built twice when its identifier appears in more than one index
    // row.
    QSet<int> placed;
    std::function<TSearchNode(const ConstructionRow &)> build = [&](const ConstructionRow &r) {
        placed.insert(r.sid);
        TSearchNode node{r.sid, r.name, {}};
        auto kids = children.value(r.sid);
        // The sort is stable, so children whose names compare equal ignoring case keep their table
        // order.
        std::stable_sort(kids.begin(), kids.end(), [](const ConstructionRow *a, const ConstructionRow *b) {
            return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
        });
        for (const ConstructionRow *k : kids) {
            if (!placed.contains(k->sid))
                node.children.push_back(build(*k));
        }
        return node;
    };
    std::vector<TSearchNode> tree;
    for (const ConstructionRow *r : roots)
        tree.push_back(build(*r));
    return tree;
}

bool TSearchStore::renameSearch(int sid, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Both the index row and the SRH_NAME command row take the new name, so a later
    // rebuildConstruction keeps it.
    Transaction tx(m_connection);
    Statement a(m_connection, QStringLiteral("update TSrhConstruction set FName=?1 where FSID=?2"));
    a.bindAll(trimmed, sid);
    a.exec();
    Statement b(m_connection, QStringLiteral("update TSrhCmdStore set FParam=?1 where FSID=?2 and upper(FMethod)='SRH_NAME'"));
    b.bindAll(trimmed, sid);
    b.exec();
    tx.commit();
    return true;
}

std::vector<int> TSearchStore::deleteSearchNode(int sid)
{
    const std::vector<ConstructionRow> rows = constructionRows(m_connection);
    std::vector<int> order;
    QSet<int> seen;
    // Adds children before the node itself; seen stops a loop of parents from recursing forever.
    // Example: index rows 4 under 2, 5 under 2 and 7 under 5 give the order 4, 7, 5, 2 for sid 2.
    std::function<void(int)> visit = [&](int id) {
        if (seen.contains(id))
            return;
        seen.insert(id);
        for (const ConstructionRow &r : rows) {
            // A row naming itself as parent is not treated as its own child.
            if (r.parent == id && r.sid != id)
                visit(r.sid);
        }
        order.push_back(id);
    };
    // SID enters the order even when it has no index row, so its command rows are still deleted.
    visit(sid);
    Transaction tx(m_connection);
    Statement a(m_connection, QStringLiteral("delete from TSrhConstruction where FSID=?1"));
    Statement b(m_connection, QStringLiteral("delete from TSrhCmdStore where FSID=?1"));
    for (int id : order) {
        // The working search is never part of the tree and never goes with it.
        if (id == WorkingSearch)
            continue;
        // The identifier 0 is skipped for deletion but still appears in the returned order.
        a.reset();
        a.bind(1, id);
        a.exec();
        b.reset();
        b.bind(1, id);
        b.exec();
    }
    tx.commit();
    return order;
}

void TSearchStore::exportSearch(int sid, const QString &fileName) const
{
    // The program's model.srh file is the template for the written definition.
    SearchDefinitionFile::write(Paths::programFile(QStringLiteral("model.srh")), fileName, sid, commands(sid));
}

int TSearchStore::importSearch(const QString &fileName)
{
    // The file is read before the transaction starts, so an Error from reading it leaves both
    // tables untouched.
    const TSearchCommands rows = SearchDefinitionFile::read(fileName);
    Transaction tx(m_connection);
    const int sid = maxSearchID() + 1;
    bool hasParent = false;
    bool hasMemo = false;
    for (const TSearchCommand &row : rows) {
        // An imported search always stands at the top level.
        const bool parent = row.method == SearchMethod::Parent;
        hasParent = hasParent || parent;
        hasMemo = hasMemo || row.method == SearchMethod::Memo;
        addCommand(sid, parent ? QStringLiteral("0") : row.param, row.method);
    }
    // The index needs a parent and a memo row for every saved search.
    if (!hasParent)
        addCommand(sid, QStringLiteral("0"), SearchMethod::Parent);
    if (!hasMemo)
        addCommand(sid, QStringLiteral(""), SearchMethod::Memo);
    // The index is rebuilt so the imported search appears in the tree straight away.
    rebuildConstruction();
    tx.commit();
    return sid;
}

} // namespace kestrum
