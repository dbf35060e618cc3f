/*
 * Describes, for each copy routine, which tables and columns of an old cabinet go into the new
 * one, and copies one described table at a time. copyRoutineFor maps a layout version to routine
 * 1–4. copiedTables assembles that routine's list from the table builders in a fixed order.
 * copyTable reads the rows of one table from the read-only old cabinet and inserts them into the
 * new connection inside one transaction. Each field's Source decides, row by row, whether the
 * value is copied unchanged, replaced by a constant or the migration time, or rebound as a blob.
 */
#include "TableCopy.h"

#include "OldCabinet.h"
#include "store/Statement.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/Transaction.h"

#include <sqlite3.h>

namespace kestrum {
namespace {

using F = CopiedField;

// Folders below this are the template's system folders and stay the template's.
constexpr int FirstUserFolder = 11;

// With minFolder set, copyTable reads only rows where FDirID>=11, so folder 12 is copied and
// folder 5 is left as the template has it.
CopiedTable folders()
{
    return {QStringLiteral("TDirectory"), FirstUserFolder,
            {{QStringLiteral("FDirID"), F::Key, {}},
             {QStringLiteral("FPDirID"), F::Copy, {}},
             {QStringLiteral("FDirName"), F::Copy, {}},
             {QStringLiteral("FPath"), F::Copy, {}},
             {QStringLiteral("FSort"), F::Copy, {}},
             {QStringLiteral("FCreateTime"), F::NowIfNull, {}},
             {QStringLiteral("FModifyTime"), F::NowIfNull, {}},
             {QStringLiteral("FProperty"), F::Copy, {}},
             {QStringLiteral("FPassword"), F::Copy, {}},
             {QStringLiteral("FMemo"), F::Copy, {}}}};
}

// Routine 4 keeps the old FDocExt and falls back to ".htm" when that column is absent, while
// routines 1–3 write ".htm" on every row. FScript is forced to 0 for routine 1 and otherwise
// copied, or 0 when the column is missing. FExpiresTime is 0.0 for every routine.
CopiedTable documents(int routine)
{
    const QVariant htm(QStringLiteral(".htm"));
    return {QStringLiteral("TDoc"), 0,
            {{QStringLiteral("FDocID"), F::Key, {}},
             {QStringLiteral("FDirID"), F::Copy, {}},
             {QStringLiteral("FDocName"), F::Copy, {}},
             // Layouts before 1.0.8 held HTML pages only.
             routine == 4 ? F{QStringLiteral("FDocExt"), F::CopyOr, htm}
                          : F{QStringLiteral("FDocExt"), F::Constant, htm},
             {QStringLiteral("FAuthor"), F::Copy, {}},
             {QStringLiteral("FFormat"), F::Copy, {}},
             {QStringLiteral("FFrom"), F::Copy, {}},
             {QStringLiteral("FPath"), F::Copy, {}},
             {QStringLiteral("FLabel"), F::Copy, {}},
             {QStringLiteral("FCreateTime"), F::NowIfNull, {}},
             {QStringLiteral("FModifyTime"), F::NowIfNull, {}},
             {QStringLiteral("FExpiresTime"), F::Constant, 0.0},
             {QStringLiteral("FKeyword"), F::Copy, {}},
             {QStringLiteral("FProperty"), F::Copy, {}},
             {QStringLiteral("FState"), F::Copy, {}},
             routine == 1 ? F{QStringLiteral("FScript"), F::Constant, 0}
                          : F{QStringLiteral("FScript"), F::CopyOr, 0},
             {QStringLiteral("FPassword"), F::Copy, {}},
             {QStringLiteral("FContent"), F::Bytes, {}},
             {QStringLiteral("FPostil"), F::Copy, {}}}};
}

// Only routine 2 reads FRes through TextResource, where a row with FResType 0 takes its bytes from
// FText; every other routine copies FRes as a blob.
CopiedTable resources(int routine)
{
    return {QStringLiteral("TRes"), 0,
            {{QStringLiteral("FResID"), F::Key, {}},
             {QStringLiteral("FResType"), F::Copy, {}},
             {QStringLiteral("FFrom"), F::Copy, {}},
             // Copied as it is, an empty time included.
             {QStringLiteral("FCreateTime"), F::CopyOr, QVariant()},
             {QStringLiteral("FExpiresTime"), F::Constant, 0.0},
             {QStringLiteral("FRes"), routine == 2 ? F::TextResource : F::Bytes, {}}}};
}

CopiedTable links()
{
    // Both ids are Key fields, so an old TDep that lacks either column stops the copy with an
    // Error.
    return {QStringLiteral("TDep"), 0,
            {{QStringLiteral("FDocID"), F::Key, {}},
             {QStringLiteral("FResID"), F::Key, {}},
             {QStringLiteral("FResName"), F::Copy, {}}}};
}

QList<CopiedTable> searchesAndCommands()
{
    // Copied by routine 4 only. None of these tables has a minFolder, so every row is carried
    // over.
    return {{QStringLiteral("TAutoDownCmd"), 0,
             {{QStringLiteral("FDirPage"), F::Copy, {}},
              {QStringLiteral("FDocPage"), F::Copy, {}},
              {QStringLiteral("FDirID"), F::Copy, {}}}},
            {QStringLiteral("TSrhCmdStore"), 0,
             {{QStringLiteral("FSID"), F::Key, {}},
              {QStringLiteral("FMethod"), F::Copy, {}},
              {QStringLiteral("FParam"), F::Copy, {}}}},
            {QStringLiteral("TSrhConstruction"), 0,
             {{QStringLiteral("FSID"), F::Key, {}},
              {QStringLiteral("FPSID"), F::Copy, {}},
              {QStringLiteral("FName"), F::Copy, {}},
              {QStringLiteral("FMemo"), F::Copy, {}}}}};
}

// Where each written column takes its value from in the old row.
struct Plan
{
    // Points into table.fields, which outlives the plan for the whole copyTable call.
    const CopiedField *field;
    int column;       // in the old row; -1 when the old layout lacks it
    int typeColumn;   // TextResource: FResType
    int textColumn;   // TextResource: FText
};

} // namespace

int copyRoutineFor(const QString &layoutVersion)
{
    // Matching is exact, so "1.0.7", a version with spaces, or an empty version all give 0.
    // Layouts 1.0.1, 1.0.5 and 1.0.6 share routine 3.
    if (layoutVersion == QLatin1String("0.9.0"))
        return 1;
    if (layoutVersion == QLatin1String("1.0.0"))
        return 2;
    if (layoutVersion == QLatin1String("1.0.1") || layoutVersion == QLatin1String("1.0.5")
        || layoutVersion == QLatin1String("1.0.6"))
        return 3;
    if (layoutVersion == QLatin1String("1.0.8"))
        return 4;
    return 0;
}

QList<CopiedTable> copiedTables(int routine)
{
    // An unknown routine copies nothing. Example: routine 1 gives TDirectory and TDoc; routine 2
    // adds TRes and TDep; routine 4 gives TDirectory, TDoc, TAutoDownCmd, TSrhCmdStore,
    // TSrhConstruction, TRes, TDep.
    if (routine < 1 || routine > 4)
        return {};
    QList<CopiedTable> tables{folders(), documents(routine)};
    if (routine == 4)
        tables += searchesAndCommands();
    if (routine >= 2)
        tables << resources(routine) << links();
    return tables;
}

void copyTable(OldCabinet &from, Connection &to, const CopiedTable &table, double now,
               const std::function<void()> &rowCopied)
{
    // When the old layout lacks this table, no rows are added and the new table keeps whatever the
    // template holds.
    if (!from.hasTable(table.table))
        return;
    // Table and column names below are the updater's constants, never read from a file.
    QString select = QStringLiteral("select * from \"%1\"").arg(table.table);
    if (table.minFolder > 0)
        select += QStringLiteral(" where FDirID>=?1");
    Statement source(from.handle(), select);
    if (table.minFolder > 0)
        source.bind(1, table.minFolder);

    QList<Plan> plan;
    QStringList columns;
    // plan and columns grow together, so plan[i] fills parameter ?(i+1) for columns[i]. A missing
    // Copy or Bytes column is left out of the insert entirely. NowIfNull, Constant, CopyOr and
    // TextResource stay in the insert with column -1 and get their fallback below.
    for (const CopiedField &field : table.fields) {
        const int column = source.columnIndex(field.name);
        if (column < 0 && field.source == F::Key)
            throw Error(QStringLiteral("The old cabinet's table %1 has no column %2.").arg(table.table, field.name));
        if (column < 0 && (field.source == F::Copy || field.source == F::Bytes))
            continue;   // the new table's default stands in
        // FResType and FText are looked up for every field, but only TextResource reads them.
        plan.append({&field, column, source.columnIndex(QStringLiteral("FResType")),
                     source.columnIndex(QStringLiteral("FText"))});
        columns << field.name;
    }
    QStringList parameters;
    // Example: three columns give insert into "TAutoDownCmd" (FDirPage,FDocPage,FDirID) values
    // (?1,?2,?3).
    for (int i = 1; i <= columns.size(); ++i)
        parameters << QStringLiteral("?%1").arg(i);
    const QString insert = QStringLiteral("insert into \"%1\" (%2) values (%3)")
                               .arg(table.table, columns.join(QLatin1Char(',')), parameters.join(QLatin1Char(',')));

    // All rows of this table go in under one transaction. An exception from any step leaves before
    // commit is reached.
    Transaction transaction(to);
    Statement target(to, insert);
    while (source.step()) {
        for (int i = 0; i < plan.size(); ++i) {
            const Plan &p = plan[i];
            const int index = i + 1;
            switch (p.field->source) {
            case F::Copy:
            case F::Key:
                // The old sqlite3_value is bound as it is, so its storage class is kept: an
                // integer stays an integer and text stays text.
                target.bindValue(index, source.rawValue(p.column));
                break;
            case F::NowIfNull:
                // A column missing from the old layout counts as NULL. Example: a NULL FCreateTime
                // becomes now, while 45000.5 is kept.
                if (p.column < 0 || source.isNull(p.column))
                    target.bind(index, now);
                else
                    target.bindValue(index, source.rawValue(p.column));
                break;
            case F::Constant:
                target.bindVariant(index, p.field->constant);
                break;
            case F::CopyOr:
                if (p.column < 0)
                    target.bindVariant(index, p.field->constant);
                else
                    target.bindValue(index, source.rawValue(p.column));
                break;
            case F::Bytes:
                target.bindBlobFrom(index, source.rawValue(p.column));
                break;
            case F::TextResource: {
                // Example: FResType 0 with an FText column takes FText's bytes. FResType 1, a NULL
                // type, or no FText column falls back to FRes. If neither column exists, NULL is
                // written.
                const bool isText = p.typeColumn >= 0 && !source.isNull(p.typeColumn)
                                    && sqlite3_value_int64(source.rawValue(p.typeColumn)) == 0;
                const int column = isText && p.textColumn >= 0 ? p.textColumn : p.column;
                if (column < 0)
                    target.bindNull(index);
                else
                    target.bindBlobFrom(index, source.rawValue(column));
                break;
            }
            }
        }
        target.step();
        // Resetting and clearing after each row lets the single prepared insert serve every source
        // row without carrying values over from the previous one.
        target.reset();
        target.clearBindings();
        // Runs only after the insert has succeeded, so progress never counts a row that failed.
        if (rowCopied)
            rowCopied();
    }
    transaction.commit();
}

} // namespace kestrum
