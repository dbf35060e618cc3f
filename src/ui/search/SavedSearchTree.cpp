#include "SavedSearchTree.h"

#include "common/Guarded.h"
#include "common/Icons.h"
#include "core/LongWork.h"
#include "search/SearchTreeModel.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace kestrum::ui {

namespace {

// A search with searches saved within it shows an open folder, any other a search picture.
class SearchNodeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool parent = index.data(TSearchTreeModel::ImageIndexRole).toInt() == 11;
        option->icon = Icons::named(parent ? QStringLiteral("folder-open") : QStringLiteral("edit-find"));
        option->features |= QStyleOptionViewItem::HasDecoration;
    }

    // Renaming in place writes to the cabinet: a failure is shown and the old name stays.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        runGuarded(editor->window(), [&] { QStyledItemDelegate::setModelData(editor, model, index); });
    }
};

} // namespace

SavedSearchTree::SavedSearchTree(TSearchTreeModel &model, QWidget *parent)
    : QTreeView(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("trvSearchCmd"));
    setAccessibleName(QStringLiteral("检索条件"));
    setHeaderHidden(true);
    setModel(&model);
    setItemDelegate(new SearchNodeDelegate(this));
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(&model, &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            Q_EMIT searchChosen(current.data(TSearchTreeModel::SidRole).toInt());
    });
    // The nodes' flags follow the busy state: repaint them when it changes.
    connect(&TBusyState::instance(), &TBusyState::changed, viewport(), qOverload<>(&QWidget::update));
}

int SavedSearchTree::focusedSearch() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.data(TSearchTreeModel::SidRole).toInt() : 0;
}

bool SavedSearchTree::chooseSearch(int sid)
{
    const QModelIndex index = m_model.indexOfSearch(sid);
    if (!index.isValid())
        return false;
    if (index == currentIndex())
        Q_EMIT searchChosen(sid);   // chosen again: loaded again
    else
        setCurrentIndex(index);
    scrollTo(index);
    return true;
}

void SavedSearchTree::startRename()
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        edit(current);
}

void SavedSearchTree::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && TBusyState::instance().isBusy() && event->button() == Qt::LeftButton) {
        Q_EMIT clickedWhileBusy(index.data(TSearchTreeModel::SidRole).toInt());
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void SavedSearchTree::contextMenuEvent(QContextMenuEvent *event)
{
    // No menu while a name is being edited: its commands would act on the node under edit.
    if (state() == EditingState)
        return;
    Q_EMIT menuRequested(event->globalPos());
}

} // namespace kestrum::ui
