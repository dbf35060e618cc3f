/*
 * Sets up a tree view as a flat, multi-select document list over a DocListProxy. It keeps two
 * things the view itself does not track: the order in which rows were selected, as a rising tick
 * per document identifier in m_selectedAt, and the report-view widths in m_widths. List view shows
 * only the first column, stretched; report view shows all columns at their remembered widths.
 * restoreState and saveState carry positions, widths and the view mode through an IniFile section.
 */
#include "DocListView.h"

#include "DocListProxy.h"
#include "core/IniFile.h"
#include "store/DocListModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

namespace kestrum::ui {

namespace {

// One default width per column, in model column order. Widths read from the settings outside
// kMinWidth..kMaxWidth fall back to these.
const int kDefaultWidths[TDocListModel::ColumnCount] = {300, 34, 60, 34, 80, 80, 130, 120};
constexpr int kMinWidth = 8;
constexpr int kMaxWidth = 4000;

} // namespace

DocListView::DocListView(TDocListModel &rows, const QString &name, QWidget *parent)
    : QTreeView(parent)
    , m_rowsModel(rows)
    , m_proxy(new DocListProxy(rows, this))
{
    setObjectName(name);
    setAccessibleName(name);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    // Only the edit key starts an in-place rename; double clicks and typing do not.
    setEditTriggers(EditKeyPressed);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setModel(m_proxy);
    QHeaderView *h = header();
    h->setSectionsMovable(true);
    h->setSortIndicatorShown(true);
    for (int c = 0; c < TDocListModel::ColumnCount; ++c) {
        h->resizeSection(c, kDefaultWidths[c]);
        m_widths << kDefaultWidths[c];
    }
    // The title stretched over the whole list in list view is not a width the user chose.
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Widths are recorded only in report view and only when positive. Hiding columns (size 0)
        // or stretching the title in list view therefore leaves the stored report widths alone.
        if (reportView() && size > 0 && logical >= 0 && logical < m_widths.size())
            m_widths[logical] = size;
    });
    // A new fill clears the selection without reporting it.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { m_selectedAt.clear(); });
    // The sort is cleared before sorting is enabled, so enabling it sorts by section -1, which
    // means no sort, rather than by a default indicator column.
    resetSort();
    setSortingEnabled(true);
    setReportView(false);
}

TDocListModel &DocListView::rows() const
{
    return m_rowsModel;
}

int DocListView::docIdAt(const QModelIndex &index) const
{
    return m_proxy->docIdAt(index);
}

QModelIndex DocListView::indexOfDoc(int docId) const
{
    const int row = m_rowsModel.rowOfDoc(docId);
    // The engine row is looked up first and then mapped through the proxy, so the index follows
    // whatever sort is in effect.
    return row < 0 ? QModelIndex() : m_proxy->mapFromSource(m_rowsModel.index(row, 0));
}

QList<int> DocListView::selectedDocIds() const
{
    QList<int> ids;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        ids << docIdAt(index);
    // Rows come in selection-model order, and a stable sort by tick puts them in the order they
    // were selected. An identifier without a tick counts as 0 and goes first.
    std::stable_sort(ids.begin(), ids.end(), [this](int a, int b) { return m_selectedAt.value(a) < m_selectedAt.value(b); });
    return ids;
}

int DocListView::focusedDocId() const
{
    return docIdAt(currentIndex());
}

QList<int> DocListView::selectedDisplayRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

const TDocItemData *DocListView::firstSelected() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty())
        return nullptr;
    // The selected index with the lowest display row, which is the one highest on screen, is
    // mapped back to its engine item.
    const QModelIndex first = *std::min_element(
        selected.begin(), selected.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return &m_rowsModel.item(m_proxy->mapToSource(first).row());
}

bool DocListView::hasSelection() const
{
    return selectionModel()->hasSelection();
}

void DocListView::selectDoc(int docId)
{
    const QModelIndex index = indexOfDoc(docId);
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void DocListView::startRename(int docId)
{
    const QModelIndex index = indexOfDoc(docId);
    if (!index.isValid())
        return;
    scrollTo(index);
    setCurrentIndex(index); // keeps the rest of the selection: the row is already in it
    edit(index);
}

void DocListView::resetSort()
{
    // Section -1 removes the sort indicator and puts the proxy back in source order.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_proxy->sort(-1);
}

bool DocListView::reportView() const
{
    return !isColumnHidden(TDocListModel::ColFormat);
}

void DocListView::setReportView(bool on)
{
    // In list view the last visible section, the only one left, stretches across the list; report
    // view takes its sizes from m_widths instead.
    header()->setStretchLastSection(!on);
    for (int c = 1; c < TDocListModel::ColumnCount; ++c)
        setColumnHidden(c, !on);
    if (on) {
        for (int c = 0; c < TDocListModel::ColumnCount; ++c)
            header()->resizeSection(c, m_widths.at(c));
    }
}

void DocListView::restoreState(const IniFile &ini, const QString &section)
{
    QHeaderView *h = header();
    // Positions that are out of range or shared are settled by the column's own index, so a
    // damaged file still gives every column exactly one place.
    QList<QPair<int, int>> order;
    for (int c = 0; c < TDocListModel::ColumnCount; ++c) {
        // A missing key falls back to the column's current visual position and current width.
        int pos = ini.intValue(section, QStringLiteral("Column_%1_Postion").arg(c), h->visualIndex(c));
        if (pos < 0 || pos >= TDocListModel::ColumnCount)
            pos = c;
        order.append({pos, c});
        const int width = ini.intValue(section, QStringLiteral("Column_%1_Width").arg(c), m_widths.at(c));
        m_widths[c] = width >= kMinWidth && width <= kMaxWidth ? width : kDefaultWidths[c];
        h->resizeSection(c, m_widths.at(c));
    }
    // Sorting (position, column) pairs puts columns that ask for the same place in column order.
    // Positions 2, 2, 0 for columns 0, 1, 2 place column 2 first, then column 0, then column 1.
    std::sort(order.begin(), order.end());
    for (int visual = 0; visual < order.size(); ++visual)
        h->moveSection(h->visualIndex(order.at(visual).second), visual);
    // The view mode is set last, once m_widths holds the restored widths, so report view resizes
    // to them.
    setReportView(ini.intValue(section, QStringLiteral("ViewReport"), 0) != 0);
}

void DocListView::saveState(IniFile &ini, const QString &section) const
{
    for (int c = 0; c < TDocListModel::ColumnCount; ++c) {
        ini.setInt(section, QStringLiteral("Column_%1_Postion").arg(c), header()->visualIndex(c));
        ini.setInt(section, QStringLiteral("Column_%1_Width").arg(c), m_widths.at(c));
    }
    ini.setInt(section, QStringLiteral("ViewReport"), reportView() ? 1 : 0);
}

void DocListView::keyPressEvent(QKeyEvent *event)
{
    // Plain Left and plain Delete become signals for the owner. During a rename both keys go to
    // the editor, and with any modifier they go to the base view.
    if (!isEditing() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Left) {
            Q_EMIT leftPressed();
            return;
        }
        if (event->key() == Qt::Key_Delete) {
            Q_EMIT deletePressed();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void DocListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // A selection holds one index per column, so only column 0 is counted, giving each row one
    // entry. Deselections are removed first, and then each newly selected row gets a fresh, higher
    // tick.
    for (const QModelIndex &index : deselected.indexes())
        if (index.column() == 0)
            m_selectedAt.remove(docIdAt(index));
    for (const QModelIndex &index : selected.indexes())
        if (index.column() == 0)
            m_selectedAt.insert(docIdAt(index), ++m_tick);
}

} // namespace kestrum::ui
