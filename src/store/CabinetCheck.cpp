#include "CabinetCheck.h"

#include "store/fulltext/FullTextIndex.h"
#include "store/Statement.h"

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
    for (const QString &name : FullTextIndex::foreignTriggers(connection))
        problems << QStringLiteral("Trigger %1 was not made by Kestrum: it runs with every write, so the cabinet opens "
                                   "read-only (`kestrum-cli triggers` shows it, `--drop-foreign` removes it).")
                        .arg(name);
    problems << FullTextIndex::check(connection);
    return problems;
}

} // namespace kestrum
