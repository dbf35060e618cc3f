#pragma once
// One document list on screen (the folder's list, later the search results too): the eight
// columns at their widths, header-click sorting, whole-row multiple selection remembered in the
// order the rows were selected, in-place renaming of the title, rows dragged out as copied
// documents, and the column layout of its settings section. The view's selection model is the
// only selection; rows leave this class as document identifiers.

#include <QHash>
#include <QList>
#include <QTreeView>

namespace kestrum {
class IniFile;
class TDocListModel;
struct TDocItemData;
} // namespace kestrum

namespace kestrum::ui {

class DocListProxy;

class DocListView : public QTreeView
{
    Q_OBJECT
public:
    DocListView(TDocListModel &rows, const QString &name, QWidget *parent = nullptr);

    TDocListModel &rows() const;
    DocListProxy &proxy() const { return *m_proxy; }

    int docIdAt(const QModelIndex &index) const;
    // The title cell of DOCID's row; invalid when the document has no row.
    QModelIndex indexOfDoc(int docId) const;
    QList<int> selectedDocIds() const; // in the order they were selected
    int focusedDocId() const; // the current row's; 0 when none
    // Selected rows in display order.
    QList<int> selectedDisplayRows() const;
    bool hasSelection() const;
    // The row of the selected row shown highest; nullptr when none is selected.
    const TDocItemData *firstSelected() const;
    bool isEditing() const { return state() == EditingState; }

    // Makes DOCID's row the only selected and the current row, in sight.
    void selectDoc(int docId);
    void startRename(int docId);
    // Back to the order the rows came in (a new fill is never sorted).
    void resetSort();

    bool reportView() const;
    void setReportView(bool on);
    // "Column_N_Postion", "Column_N_Width" and "ViewReport" in SECTION.
    void restoreState(const IniFile &ini, const QString &section);
    void saveState(IniFile &ini, const QString &section) const;

Q_SIGNALS:
    void leftPressed();
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    TDocListModel &m_rowsModel;
    DocListProxy *m_proxy;
    // When each document was selected, for the selection order copies and drags keep.
    QHash<int, quint64> m_selectedAt;
    quint64 m_tick = 0;
    // Widths as last shown: a hidden column reports none.
    QList<int> m_widths;
};

} // namespace kestrum::ui
