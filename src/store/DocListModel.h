#pragma once
// The rows of a document list without any widget. Which rows are selected is the view's business
// (its QItemSelectionModel); the document functions take the identifiers of those rows. The
// document functions and the standard search fill the list, and kestrum-cli reads it.

#include "store/DocItemData.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace kestrum {

class TDocListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColTitle, ColRead, ColFormat, ColNote, ColLabel, ColSize, ColCreated, ColAuthor, ColumnCount };
    // The value a header click sorts by (Qt::UserRole + 1): numbers for numeric columns, text
    // for the title and author.
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int DocIdRole = Qt::UserRole + 2;

    explicit TDocListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const TDocItemData &item(int row) const;
    // Changes one row in place; tells the views.
    void setItem(int row, const TDocItemData &data);
    int rowOfDoc(int docId) const;              // -1 when the document has no row
    int docIdAt(int row) const;                 // 0 when there is no such row

    void clear();
    int append(const TDocItemData &data);        // returns the new row
    // Appends many rows as one insertion, so a view repaints once.
    void appendRows(std::vector<TDocItemData> rows);
    void removeRow(int row);
    // Removes the rows of these documents; documents without a row are passed over.
    void removeDocs(const QList<int> &docIds);

    // Column titles start as the built-in Chinese ones; the window's language walk replaces them
    // through setHeaderData with the lines of the language file's section "frmMain_lstDoc" (or
    // "frmMain_lstSearch").
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;
    static QStringList defaultHeaderTitles();

private:
    std::vector<TDocItemData> m_rows;
    QStringList m_headers;
};

} // namespace kestrum
