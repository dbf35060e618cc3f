#pragma once
// What happened to documents, told once by whichever command changed them: every list that
// shows them (the folder's list, the search results) follows the notice, so no row is left
// stale in a list the command did not act on.

#include <QList>
#include <QObject>

namespace kestrum::ui {

class DocumentNotice : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Renamed, labelled, marked, edited or moved: the rows are read again. An empty list means
    // documents the command could not name (a folder deleted, the recycle bin emptied): every
    // row is checked.
    void changed(const QList<int> &docIds) { Q_EMIT documentsChanged(docIds); }
    // Deleted, into the recycle bin or for good: the rows leave every list.
    void removed(const QList<int> &docIds) { Q_EMIT documentsRemoved(docIds); }

Q_SIGNALS:
    void documentsChanged(const QList<int> &docIds);
    void documentsRemoved(const QList<int> &docIds);
};

} // namespace kestrum::ui
