#pragma once
// The stored searches of a cabinet: the criterion rows of TSrhCmdStore (one search identifier per
// search, 0 the working search "LAST SEARCH") and the index TSrhConstruction derived from them,
// from which the saved-search tree is filled. Everything outside running a search happens here.

#include "SearchCommand.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace kestrum {

class Connection;

// One node of the saved-search tree.
struct TSearchNode
{
    int sid = 0;
    QString name;
    std::vector<TSearchNode> children;
};

class TSearchStore
{
public:
    explicit TSearchStore(Connection &connection);

    static constexpr int WorkingSearch = 0;

    void addCommand(int sid, const QString &param, const QString &method);
    // The rows of one search in the order they were written.
    TSearchCommands commands(int sid) const;
    bool exists(int sid) const;

    // Replaces the working search: "SRH_NAME" "LAST SEARCH", "SRH_MEMO" the date-time text of
    // NOW, the kind's own rows, last "SRH_RESULT" "0". One transaction.
    void storeWorkingSearch(const TSearchCommands &kindRows, const QDateTime &now);

    // The largest search identifier above 0, or 1 when there is none.
    int maxSearchID() const;
    // Copies every row of SOURCE to TARGET (replacing TARGET's rows), the name row taking NAME.
    // Nothing happens when SOURCE has no rows; returns whether it had.
    bool saveSearchAs(int source, int target, const QString &name);
    // The working search saved under a new identifier with its index rebuilt. Returns the new
    // identifier, or 0 when there was no working search (nothing is written then).
    int saveWorkingSearch(const QString &name);
    void rebuildConstruction();

    QStringList getResultList(int sid) const;
    void storeResult(int sid, const QStringList &list);

    // The saved searches as a tree: top-level searches in table order, children by name. A search
    // whose parent no longer exists stands at the top level, so it can still be reached.
    std::vector<TSearchNode> fillSearchTree() const;

    // Trims NAME; a blank name changes nothing and gives false.
    bool renameSearch(int sid, const QString &name);
    // The search and every search below it, children before parents. Returns the identifiers
    // removed, in that order.
    std::vector<int> deleteSearchNode(int sid);

    // Writes the rows of SID to FILE as a search definition, from the template "model.srh".
    void exportSearch(int sid, const QString &fileName) const;
    // Reads FILE (checked whole before anything is written) into one new top-level search.
    // Returns its identifier. A refused file changes nothing.
    int importSearch(const QString &fileName);

private:
    Connection &m_connection;
};

} // namespace kestrum
