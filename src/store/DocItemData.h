#pragma once
// One row of a document list (the folder's document list or the search result list), filled
// from a TDoc row by one mapping (DocFunctions::readItem) so every list shows the same fields.

#include <QString>
#include <QtGlobal>

namespace kestrum {

struct TDocItemData
{
    int docId = 0;
    int dirId = 0;
    int format = 0;
    bool read = false;        // bit 0 of state
    int state = 0;            // FState, every bit
    bool hasNote = false;     // FPostil not empty after trimming
    int label = 0;
    qint64 size = 0;          // byte length of FContent, taken from the database
    double created = 0.0;     // FCreateTime, days since 1899-12-30
    QString author;
    QString source;
    QString title;
};

} // namespace kestrum
