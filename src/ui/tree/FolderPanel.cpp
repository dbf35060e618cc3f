/*
 * Runs the main window's folder tree: a FolderTreeModel over the context's shared folder tree,
 * shown in a FolderTreeView with renaming, drag and drop and a context menu. A change of the
 * current row restarts a 300 ms single-shot timer, and only its timeout, selectFolder or settleNow
 * emits currentFolderChanged, so arrowing through rows does not refill the list for each one
 * passed. Expansion is written back to each node's expanded flag and replayed after every model
 * reset. Renames and drops come back from the model through handlers set here and go to the store
 * functions; an Error becomes a message box.
 */
#include "FolderPanel.h"

#include "FolderTreeModel.h"
#include "FolderTreeView.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/DocumentNotice.h"
#include "common/PanelContext.h"
#include "core/Error.h"
#include "core/Notifier.h"
#include "store/Connection.h"
#include "store/DocClipboard.h"
#include "store/DocFunctions.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/dmData.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>

namespace kestrum::ui {

FolderPanel::FolderPanel(PanelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_model(new FolderTreeModel(context.folderTree(), this))
    , m_view(new FolderTreeView(*this))
    , m_settle(new QTimer(this))
{
    m_view->setObjectName(QStringLiteral("trvFavorite"));
    m_view->setAccessibleName(QStringLiteral("trvFavorite"));
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(true);
    m_view->setUniformRowHeights(true);
    m_view->setModel(m_model);
    // Editing starts on the edit key or a click on the already selected row; the new name reaches
    // the store through the rename handler below.
    m_view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_view->setDragDropMode(QAbstractItemView::DragDrop);
    m_view->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->setDropIndicatorShown(true);
    // While dragging, a folder held under the cursor for 500 ms opens.
    m_view->setAutoExpandDelay(500);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &FolderPanel::showContextMenu);

    m_model->setRenameHandler([this](TFolderNode *node, const QString &name) {
        try {
            renameFolder(m_context.connection(), m_context.folderTree(), node->data.id, name);
        } catch (const Error &e) {
            Dialogs::critical(m_view, m_context.windowCaption(), e.message());
        }
    });
    // The model gets dropOnFolder's answer to know whether the drop was taken.
    m_model->setDropHandler([this](const QMimeData *data, Qt::DropAction action, TFolderNode *target) {
        return dropOnFolder(data, action, target);
    });

    m_settle->setSingleShot(true);
    m_settle->setInterval(300);
    // The folder is read when the timer fires, so only the row reached last is announced.
    connect(m_settle, &QTimer::timeout, this, [this] { Q_EMIT currentFolderChanged(currentFolderId()); });
    // Each change restarts the single-shot timer: changes at 0, 100 and 200 ms give one signal at
    // 500 ms.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, m_settle, qOverload<>(&QTimer::start));
    // The commands' enabled states depend on the current folder, so they are checked again.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, &m_context.actions(), &ActionTable::scheduleUpdate);
    // The flags kept here are what expandFromTree and the folder chooser replay.
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &i) { rememberExpanded(i, true); });
    connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex &i) { rememberExpanded(i, false); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &FolderPanel::expandFromTree);
    connect(&Notifier::instance(), &Notifier::folderAdded, this, &FolderPanel::onFolderAdded);
    registerCommands();
}

QWidget *FolderPanel::view() const
{
    return m_view;
}

QTreeView *FolderPanel::treeView() const
{
    return m_view;
}

TFolderNode *FolderPanel::currentNode() const
{
    return m_model->nodeAt(m_view->currentIndex());
}

int FolderPanel::currentFolderId() const
{
    const TFolderNode *node = currentNode();
    return node ? node->data.id : 0;
}

bool FolderPanel::renaming() const
{
    return m_view->editing();
}

// An unknown id is ignored. setCurrentIndex starts the timer through the connection above, so it
// is stopped afterwards and the signal sent at once, without a second one 300 ms later.
void FolderPanel::selectFolder(int folderId)
{
    const QModelIndex index = m_model->indexOfFolder(folderId);
    if (!index.isValid())
        return;
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
    m_settle->stop();
    Q_EMIT currentFolderChanged(folderId);
}

void FolderPanel::selectFirst()
{
    if (TFolderNode *first = m_context.folderTree().topLevelNode(0)) {
        m_view->expand(m_model->indexOf(first));
        selectFolder(first->data.id);
    }
}

// Emits only when a change is still waiting; otherwise the list already shows the current folder.
void FolderPanel::settleNow()
{
    if (m_settle->isActive()) {
        m_settle->stop();
        Q_EMIT currentFolderChanged(currentFolderId());
    }
}

void FolderPanel::expandFromTree()
{
    m_context.folderTree().visit([this](TFolderNode *node) {
        if (node->expanded)
            m_view->expand(m_model->indexOf(node));
        return true;
    });
}

void FolderPanel::rememberExpanded(const QModelIndex &index, bool expanded)
{
    if (TFolderNode *node = m_model->nodeAt(index)) {
        node->expanded = expanded;
        // The row's decoration is redrawn for its new state.
        Q_EMIT m_model->dataChanged(index, index, {Qt::DecorationRole});
    }
}

// Answers true when the key is used. Right on a folder without children and no modifiers moves to
// the list; on other folders Right is left to the view.
bool FolderPanel::handleKey(QKeyEvent *event)
{
    TFolderNode *node = currentNode();
    switch (event->key()) {
    case Qt::Key_Right:
        if (node && node->childCount() == 0 && event->modifiers() == Qt::NoModifier) {
            m_context.requestListFocus();
            return true;
        }
        return false;
    case Qt::Key_Delete:
        // No current folder or a protected one still takes the Delete key, doing nothing.
        if (node && !isProtectedFolder(node->data.id)) {
            if (event->modifiers() == Qt::ShiftModifier) {
                TFolderNode *parent = node->parent();
                // Read before deleteForGood, which may remove the node and its link to the parent.
                const int parentId = parent ? parent->data.id : 0;
                deleteForGood(node);
                // Confirmed or not, the parent is selected and brought into sight.
                if (parentId)
                    selectFolder(parentId);
            } else {
                // Plain Delete goes through the command, so it moves to the recycle bin or deletes
                // for good as deleteCurrent decides.
                m_context.actions().trigger(QStringLiteral("cmFolderDel"));
            }
        }
        return true;
    case Qt::Key_F5:
        m_context.actions().trigger(QStringLiteral("cmFolderRefresh"));
        return true;
    default:
        return false;
    }
}

void FolderPanel::showContextMenu(const QPoint &pos)
{
    if (renaming())
        return;   // the editor has the mouse; no menu over it
    QMenu menu(m_view);
    menu.setObjectName(QStringLiteral("pmFolder"));
    m_context.actions().fill(&menu, {QStringLiteral("cmFolderNew"), QStringLiteral("cmFolderNewSub"), QStringLiteral("cmFolderRename"),
                                  QStringLiteral("cmFolderDel"), QStringLiteral("cmFolderClearRecycle"), QString(),
                                  QStringLiteral("cmFolderImport"), QStringLiteral("cmFolderExprot"), QString(),
                                  QStringLiteral("cmFolderDefaultDir")});
    // Enabled states are brought up to date before the menu opens, without waiting for a scheduled
    // update.
    m_context.actions().updateNow();
    menu.exec(m_view->viewport()->mapToGlobal(pos));
}

void FolderPanel::onFolderAdded(int folderId)
{
    // Ignored with no cabinet open or when the folder is already in the tree.
    if (!m_context.cabinetOpen() || findFolderNode(&m_context.folderTree(), folderId))
        return;
    TFolderRow row;
    try {
        if (!readFolder(m_context.connection(), folderId, &row))
            return;
    } catch (const Error &e) {
        Dialogs::critical(m_view, m_context.windowCaption(), e.message());
        return;
    }
    // A folder whose parent is not in the tree is not added.
    TFolderNode *parent = findFolderNode(&m_context.folderTree(), row.parentId);
    if (!parent)
        return;
    m_context.folderTree().addNode(parent, {folderId, row.property, row.name});
    m_view->expand(m_model->indexOf(parent));
}

bool FolderPanel::dropOnFolder(const QMimeData *data, Qt::DropAction action, TFolderNode *target)
{
    if (!target || !m_context.cabinetOpen())
        return false;
    try {
        if (TFolderNode *folder = m_model->draggedFolder(data)) {
            // A folder cannot be dropped into itself or its own branch, and protected folders do
            // not move.
            if (folder->contains(target) || isProtectedFolder(folder->data.id))
                return false;
            // The store is changed first and the tree only after it succeeds; a moved default may
            // now sit in the recycle bin, hence the check.
            moveFolder(m_context.connection(), folder->data.id, target->data.id);
            m_context.folderTree().moveNode(folder, target);
            resetDefaultIfGone();
            m_context.actions().scheduleUpdate();
            return true;
        }
        return dropDocuments(data, action, target->data.id);
    } catch (const Error &e) {
        Dialogs::critical(m_view, m_context.windowCaption(), e.message());
        return false;
    }
}

bool FolderPanel::dropDocuments(const QMimeData *data, Qt::DropAction action, int targetId)
{
    // No payload or no document ids refuses the drop.
    const auto payload = TKS_CB_DOC::fromBytes(data->data(TKS_CB_DOC::mimeType()));
    if (!payload || payload->docIds.isEmpty())
        return false;
    // Documents of another cabinet are not here to move; pasting copies those.
    Connection &connection = m_context.connection();
    if (payload->cabinetPath != connection.path())
        return false;
    // Only CopyAction copies; every other action moves.
    if (action == Qt::CopyAction)
        DocFunctions::copyDocuments(connection, payload->docIds, targetId);
    else
        DocFunctions::moveDocuments(connection, payload->docIds, targetId);
    // Moved rows leave the folder's list and show their new folder elsewhere; copies into
    // another folder leave the list as it is.
    const int shown = currentFolderId();
    if (action != Qt::CopyAction)
        m_context.notice().changed(payload->docIds);
    else if (shown == targetId)
        m_context.requestFolderShown(shown);
    m_context.actions().scheduleUpdate();
    return true;
}

} // namespace kestrum::ui
