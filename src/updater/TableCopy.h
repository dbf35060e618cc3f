#pragma once
// What each copy routine carries from an old cabinet into the new one: the tables in their
// order and, per column, where the value comes from. A column the old layout lacks takes the
// replacement the routine gives it, or the new table's default.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace kestrum {

class Connection;
class OldCabinet;

struct CopiedField
{
    enum Source {
        Copy,           // the old value unchanged; a missing column leaves the new default
        Key,            // like Copy, but the old table must have it
        NowIfNull,      // the old value; null or missing becomes the migration time
        Constant,       // always the constant (FExpiresTime 0, FDocExt ".htm", FScript 0)
        CopyOr,         // the old value; a missing column gives the constant
        Bytes,          // the old value's bytes as a blob (FContent, FRes)
        TextResource,   // FRes: FText's bytes when FResType is 0, else FRes's (layout 1.0.0)
    };
    QString name;
    Source source = Copy;
    QVariant constant;
};

struct CopiedTable
{
    QString table;
    int minFolder = 0;   // > 0: only rows whose FDirID is at least this
    QList<CopiedField> fields;
};

// The routine (1 to 4) for an old layout version, or 0 when there is none.
int copyRoutineFor(const QString &layoutVersion);
// The tables of a routine in the order they are copied: folders first, links last.
QList<CopiedTable> copiedTables(int routine);

// Copies one table's rows in one transaction of the new cabinet; rowCopied runs after each
// row. Throws Error with the database's message.
void copyTable(OldCabinet &from, Connection &to, const CopiedTable &table, double now,
               const std::function<void()> &rowCopied);

} // namespace kestrum
