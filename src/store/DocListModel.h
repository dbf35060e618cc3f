#pragma once
// The rows of a document list without any widget: the row records, which rows are selected (in
// the order they were selected) and which row has the focus. The main window shows it in a view;
// the document functions and the standard search fill and change it, and kestrum-cli reads it.

#include "store/DocItemData.h"

#include <QAbstractTableModel>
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

    void clear();
    int append(const TDocItemData &data);        // returns the new row
    // Appends many rows as one insertion, so a view repaints once.
    void appendRows(std::vector<TDocItemData> rows);
    void removeRow(int row);

    // Selection and focus. selectedRows() keeps the order in which rows were selected.
    void select(int row, bool selected = true);
    void selectOnly(int row);
    void clearSelection();
    bool isSelected(int row) const;
    QList<int> selectedRows() const;
    int selectedCount() const;
    int focusRow() const { return m_focus; }
    void setFocusRow(int row);

Q_SIGNALS:
    // A function asks the view to bring this row into sight (after a new document, a paste).
    void scrollToRequested(int row);
    void selectionChanged();

private:
    std::vector<TDocItemData> m_rows;
    std::vector<quint64> m_selectedAt;   // 0: not selected; otherwise the selection tick
    quint64 m_tick = 0;
    int m_focus = -1;
};

} // namespace kestrum
