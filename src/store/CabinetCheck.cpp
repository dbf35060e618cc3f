#include "CabinetCheck.h"

#include "store/fulltext/FullTextIndex.h"
#include "store/Statement.h"

#include <QHash>
#include <algorithm>

namespace kestrum {

namespace {

// Problems past this many of one kind add nothing but output.
constexpr int kListed = 50;

void collect(Connection &connection, const QString &sql, const QString &format, QStringList &problems)
{
    Statement st(connection, sql);
    int count = 0;
    while (st.step()) {
        if (++count > kListed)
            continue;
        QString line = format;
        for (int c = 0; c < st.columnCount(); ++c)
            line = line.arg(st.textValue(c));
        problems << line;
    }
    if (count > kListed)
        problems << QStringLiteral("... and %1 more like the above.").arg(count - kListed);
}

// Folders hang from their parent up to a top folder (parent 0); the tree shows nothing else.
// A folder whose parent is gone is the rule above; below it, and in a circle of folders hanging
// from one another, folders and their documents vanish from the tree.
void checkFolderTree(Connection &connection, QStringList &problems)
{
    QHash<qint64, qint64> parentOf;
    {
        Statement st(connection, QStringLiteral("SELECT FDirID, FPDirID FROM TDirectory"));
        while (st.step())
            parentOf.insert(st.int64Value(0), st.int64Value(1));
    }
    // 1 reached from a top folder, 2 not, 0 not yet known.
    QHash<qint64, int> state;
    QStringList cycles;
    QList<qint64> unreachable;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        if (state.value(it.key()))
            continue;
        // Up from this folder until a top folder, a missing parent, a folder already known, or
        // a folder seen on this very walk (a circle).
        QList<qint64> walk;
        QHash<qint64, qsizetype> onWalk;
        qint64 at = it.key();
        int outcome = 0;
        qsizetype listedFrom = 0; // walk[i] for i < this is reported as unreachable (when 2)
        for (;;) {
            if (const int known = state.value(at)) {
                outcome = known;
                listedFrom = walk.size();
                break;
            }
            if (onWalk.contains(at)) {
                QList<qint64> members = walk.mid(onWalk.value(at));
                std::sort(members.begin(), members.end());
                QStringList ids;
                for (const qint64 id : std::as_const(members))
                    ids << QString::number(id);
                cycles << ids.join(QStringLiteral(", "));
                outcome = 2;
                listedFrom = onWalk.value(at);
                break;
            }
            onWalk.insert(at, walk.size());
            walk << at;
            const qint64 parent = parentOf.value(at);
            if (parent == 0) {
                outcome = 1;
                break;
            }
            if (!parentOf.contains(parent)) {
                outcome = 2;
                listedFrom = walk.size() - 1; // the folder itself is reported with its parent
                break;
            }
            at = parent;
        }
        for (qsizetype i = 0; i < walk.size(); ++i) {
            state.insert(walk.at(i), outcome);
            if (outcome == 2 && i < listedFrom)
                unreachable << walk.at(i);
        }
    }
    cycles.sort();
    for (const QString &members : std::as_const(cycles))
        problems << QStringLiteral("Folders %1 hang from one another in a circle: none of them, nor what is below them, "
                                   "shows in the folder tree.")
                        .arg(members);
    std::sort(unreachable.begin(), unreachable.end());
    int listed = 0;
    for (const qint64 id : std::as_const(unreachable)) {
        if (++listed <= kListed)
            problems << QStringLiteral("Folder %1 cannot be reached from the top folders: it and its documents do not show "
                                       "in the folder tree.")
                            .arg(id);
    }
    if (listed > kListed)
        problems << QStringLiteral("... and %1 more like the above.").arg(listed - kListed);
}

} // namespace

QStringList checkCabinet(Connection &connection)
{
    QStringList problems;
    {
        Statement st(connection, QStringLiteral("PRAGMA integrity_check"));
        while (st.step()) {
            if (st.textValue(0) != QLatin1String("ok"))
                problems << QStringLiteral("The database is damaged: %1").arg(st.textValue(0));
        }
    }
    if (!problems.isEmpty())
        return problems;   // the rules below would only read damaged pages
    collect(connection, QStringLiteral("SELECT FID, FDocID FROM TDep WHERE FDocID NOT IN (SELECT FDocID FROM TDoc)"),
            QStringLiteral("Link %1 belongs to document %2, which does not exist."), problems);
    collect(connection, QStringLiteral("SELECT FID, FResID FROM TDep WHERE FResID NOT IN (SELECT FResID FROM TRes)"),
            QStringLiteral("Link %1 points at resource %2, which does not exist."), problems);
    collect(connection, QStringLiteral("SELECT FDocID, FDirID FROM TDoc WHERE FDirID NOT IN (SELECT FDirID FROM TDirectory)"),
            QStringLiteral("Document %1 is in folder %2, which does not exist."), problems);
    collect(connection, QStringLiteral("SELECT FDirID, FPDirID FROM TDirectory WHERE FPDirID <> 0 "
                                       "AND FPDirID NOT IN (SELECT FDirID FROM TDirectory)"),
            QStringLiteral("Folder %1 hangs from folder %2, which does not exist."), problems);
    checkFolderTree(connection, problems);
    for (const QString &name : FullTextIndex::foreignTriggers(connection))
        problems << QStringLiteral("Trigger %1 was not made by Kestrum: it runs with every write, so the cabinet opens "
                                   "read-only (`kestrum-cli triggers` shows it, `--drop-foreign` removes it).")
                        .arg(name);
    problems << FullTextIndex::check(connection);
    return problems;
}

} // namespace kestrum
