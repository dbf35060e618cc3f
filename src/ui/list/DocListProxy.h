#pragma once
// What a document list shows beyond the engine's rows: the sort order of a header click
// (ascending on a column's first click), the icons of each document kind and of the read and
// note marks, the label colours, the title as the only editable cell, and the drag payload.
// Engine calls never see proxy rows: every row is turned into its document's identifier first.

#include <QIcon>
#include <QSortFilterProxyModel>
#include <functional>

namespace kestrum {
class TDocListModel;
}

namespace kestrum::ui {

class DocListProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit DocListProxy(TDocListModel &rows, QObject *parent = nullptr);

    TDocListModel &rows() const { return m_rows; }
    int docIdAt(const QModelIndex &index) const; // 0 for an invalid index

    // A title typed in place: DOCID and the text as typed; returns whether it was taken.
    std::function<bool(int docId, const QString &text)> renameHook;
    // The payload of a drag of the selected rows.
    std::function<QMimeData *()> dragHook;

    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    TDocListModel &m_rows;
    QIcon m_kinds[5];
    QIcon m_read, m_unread, m_note;
};

} // namespace kestrum::ui
