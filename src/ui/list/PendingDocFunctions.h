/*
 * Declares document operations that work by identifier on an open Connection, a record of one
 * document's properties as read from its row, and a change record whose set fields writeProperties
 * stores.
 */
#pragma once
// Stand-ins for the identifier-based document functions the store is gaining; this file goes
// once they land.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace kestrum {
class Connection;
}

namespace kestrum::DocFunctions {

// Returns how many documents actually changed their read flag.
int markDocsRead(Connection &connection, const QList<int> &ids, bool read);
void setDocsLabel(Connection &connection, const QList<int> &ids, int label);
void deleteDocuments(Connection &connection, const QList<int> &ids);
QByteArray clipboardPayload(const Connection &connection, const QList<int> &ids);
// Returns the identifiers of the new copies; a payload that does not parse gives an empty list.
QList<int> pasteDocuments(Connection &connection, int folderId, const QByteArray &payload);
int newDocument(Connection &connection, int folderId);
bool renameDocument(Connection &connection, int docId, const QString &name);
void setAuthor(Connection &connection, const QList<int> &ids, const QString &author);

// One document row as readProperties reads it; created and modified hold the stored time values
// without conversion.
struct TDocProperties
{
    QString name;
    qint64 size = 0;
    int format = 0;
    int dirId = 0;
    double created = 0;
    double modified = 0;
    QString source;
    QString keywords;
    QString author;
    QString note;
};
bool readProperties(Connection &connection, int docId, TDocProperties *properties);

// A field left as nullopt means no change to that column; a set value, even an empty string, is
// written.
struct TDocPropertyChanges
{
    std::optional<QString> name, keywords, author, note;
};
void writeProperties(Connection &connection, int docId, const TDocPropertyChanges &changes);

} // namespace kestrum::DocFunctions
