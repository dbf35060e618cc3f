#pragma once
// Turns the criteria of a search into one statement over TDoc that narrows the documents with
// everything the database tests cheaply: exclude words in the short text columns, folders,
// documents, source address, dates, read state, labels and format. Words in the note and the
// content, include words and the size are left to the in-memory test. Every value is bound.

#include "SearchCommand.h"

#include <QDate>
#include <QString>
#include <QVariantList>

namespace kestrum {

struct TSearchQuery
{
    QString sql;           // "select <columns> from TDoc where 1=1 ..." with "?" placeholders
    QVariantList values;   // one per placeholder, in order
};

// The statement for the criteria as they run on the given day (relative date ranges are worked
// out for it). Throws Error for a criterion that cannot be run (unknown field, malformed list or
// date range). An empty folder list finds nothing.
TSearchQuery buildQuery(const TSearchCommands &commands, const QDate &today,
                        const QString &columns = QStringLiteral("*"));

// "FDOCNAME" and friends as the column to read; throws Error for anything else.
QString scopeColumn(const QString &scopeField);

} // namespace kestrum
