/*
 * Presents the engine's folder tree to Qt views as a one-column item model whose internal pointers
 * are the tree's nodes, turning the tree's add, remove, move, change and reset signals into the
 * matching model notifications. The tree reports an addition after the node is in and a removal
 * before the node is erased, so the model hides the node in between: m_adding during an insertion,
 * m_removal until the parent's child count drops. index(), indexOf() and rowCount() shift rows
 * around that hidden node. Data, flags and drag-and-drop follow the folder's identifier, and check
 * mode replaces editing, dragging and drops with check boxes.
 */
#include "FolderTreeModel.h"

#include "common/Icons.h"
#include "core/Global.h"
#include "store/DocClipboard.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"

#include <QCoreApplication>
#include <QFont>
#include <QMimeData>

namespace kestrum::ui {

namespace {

// Only the three system folders have an icon of their own; for any other identifier the null icon
// makes data() fall back to plainFolderIcon().
QIcon folderIcon(int id)
{
    switch (id) {
    case FolderId::NewlyCollected:
        return Icons::named(QStringLiteral("folder-download"));
    case FolderId::Favorites:
        return Icons::named(QStringLiteral("folder-favorites"));
    case FolderId::RecycleBin:
        return Icons::named(QStringLiteral("user-trash"));
    default:
        return {};
    }
}

// Closed normally, open while selected (the view paints a selected item in Selected mode).
QIcon plainFolderIcon(bool expanded)
{
    static const QIcon closed = Icons::named(QStringLiteral("folder"));
    static const QIcon open = Icons::named(QStringLiteral("folder-open"));
    if (expanded)
        return open;
    // Built once: the closed folder's pixmaps go in Normal mode and the open folder's in Selected
    // mode, so one icon switches as selection changes; if neither theme icon has any size, the
    // closed icon is used as it is.
    static const QIcon combined = [] {
        QIcon icon;
        for (const QSize &size : closed.availableSizes())
            icon.addPixmap(closed.pixmap(size), QIcon::Normal);
        for (const QSize &size : open.availableSizes())
            icon.addPixmap(open.pixmap(size), QIcon::Selected);
        return icon.isNull() ? closed : icon;
    }();
    return combined;
}

// A dragged folder is named by the process and the model it comes from, so a drop from
// another program or another tree is recognised and ignored.
QByteArray folderPayload(const void *model, int id)
{
    // For example, process 4120, model at address 4096 and folder 15 give "4120 4096 15", which
    // draggedFolder() splits back into exactly three parts.
    return QByteArray::number(QCoreApplication::applicationPid()) + ' '
           + QByteArray::number(reinterpret_cast<quintptr>(model)) + ' ' + QByteArray::number(id);
}

} // namespace

QString FolderTreeModel::folderMimeType()
{
    return QStringLiteral("application/x-kestrum-folder");
}

FolderTreeModel::FolderTreeModel(TFolderTree &tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
    // Every notice of the tree first ends a removal still waiting for its erasure (see below).
    connect(&tree, &TFolderTree::aboutToReset, this, [this] {
        // A pending removal refers to rows of the old tree, so it is dropped before the reset
        // starts.
        m_removal = {};
        beginResetModel();
    });
    connect(&tree, &TFolderTree::resetDone, this, &FolderTreeModel::endResetModel);
    connect(&tree, &TFolderTree::nodeAdded, this, &FolderTreeModel::onAdded);
    connect(&tree, &TFolderTree::nodeAboutToBeRemoved, this, &FolderTreeModel::onRemoving);
    connect(&tree, &TFolderTree::nodeAboutToBeMoved, this, &FolderTreeModel::onMoving);
    connect(&tree, &TFolderTree::nodeMoved, this, [this] {
        // beginMoveRows refused a no-op move, so endMoveRows is owed only when m_moving recorded
        // an accepted one.
        if (m_moving)
            endMoveRows();
        m_moving = false;
    });
    connect(&tree, &TFolderTree::nodeChanged, this, [this](TFolderNode *node) {
        // A change notice means the tree has settled, so any hidden row is shown again by clearing
        // m_removal before the index is computed.
        m_removal = {};
        const QModelIndex index = indexOf(node);
        Q_EMIT dataChanged(index, index);
    });
}

int FolderTreeModel::childCount(const TFolderNode *parent) const
{
    // A null parent stands for the invisible root, whose children are the tree's top-level nodes.
    return parent ? parent->childCount() : m_tree.topLevelCount();
}

bool FolderTreeModel::removalPending(const TFolderNode *parent) const
{
    // The hiding holds only while the parent still has its count from before the removal. For
    // example, a parent with 4 children losing row 2 shows 3 rows while the tree still holds 4;
    // once the tree erases the node it holds 3, the counts differ from countBefore and no more
    // adjustment is made.
    return m_removal.active && m_removal.parent == parent && childCount(parent) == m_removal.countBefore;
}

void FolderTreeModel::onAdded(TFolderNode *node)
{
    // The tree tells of a node once it is in: it stays hidden while the insertion is announced.
    m_removal = {};
    // The new node is taken to be its parent's last child, so its row is the new count minus one.
    const int row = childCount(node->parent()) - 1;
    // While m_adding is set, rowCount() leaves the new node out, so views see the count from
    // before the insertion during beginInsertRows; it is cleared before endInsertRows so the row
    // then appears.
    m_adding = true;
    m_addingParent = node->parent();
    beginInsertRows(indexOf(node->parent()), row, row);
    m_adding = false;
    endInsertRows();
}

void FolderTreeModel::onRemoving(TFolderNode *node)
{
    // The tree tells of a removal before it erases the node and not after: the row is taken out
    // of the model now and stays hidden until the tree has erased it.
    m_removal = {};
    TFolderNode *parent = node->parent();
    const int row = node->row();
    // beginRemoveRows runs while rowCount() still counts the node; only afterwards does m_removal
    // make the model report one row fewer.
    beginRemoveRows(indexOf(parent), row, row);
    m_removal = {true, parent, row, childCount(parent)};
    endRemoveRows();
}

void FolderTreeModel::onMoving(TFolderNode *node, TFolderNode *newParent)
{
    m_removal = {};
    const int row = node->row();
    // The move targets the end of the new parent's children, which is also where beginMoveRows
    // gets its destination row.
    const int destination = newParent ? newParent->childCount() : m_tree.topLevelCount();
    // A last child moved to the end of its own parent stays where it is: no move to announce.
    m_moving = beginMoveRows(indexOf(node->parent()), row, row, indexOf(newParent), destination);
}

TFolderNode *FolderTreeModel::nodeAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TFolderNode *>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::indexOf(const TFolderNode *node) const
{
    if (!node)
        return {};
    int row = node->row();
    // Rows after the hidden one move up by one: with row 2 pending removal, a node stored at row 3
    // is shown at row 2.
    if (removalPending(node->parent()) && row > m_removal.row)
        --row;
    return createIndex(row, 0, const_cast<TFolderNode *>(node));
}

QModelIndex FolderTreeModel::indexOfFolder(int folderId) const
{
    // A folder that findFolderNode does not find gives a null node and so an invalid index.
    return indexOf(findFolderNode(&m_tree, folderId));
}

void FolderTreeModel::setCheckMode(bool on)
{
    // A reset rather than data changes, because the check-state role and the flags of every row
    // change at once.
    beginResetModel();
    m_checkMode = on;
    m_tree.visit([on](TFolderNode *node) {
        node->hasCheckBox = on;
        return true;
    });
    endResetModel();
}

void FolderTreeModel::refreshFolders(const QList<int> &folderIds)
{
    for (int id : folderIds) {
        const QModelIndex index = indexOfFolder(id);
        if (index.isValid())
            Q_EMIT dataChanged(index, index, {Qt::FontRole});
    }
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || (parent.isValid() && parent.column() != 0))
        return {};
    if (row < 0 || row >= rowCount(parent))
        return {};
    const TFolderNode *parentNode = nodeAt(parent);
    // The inverse of indexOf(): with row 2 pending removal, model row 2 reads the node stored at
    // row 3, skipping the one being removed.
    const int stored = removalPending(parentNode) && row >= m_removal.row ? row + 1 : row;
    TFolderNode *node = parentNode ? parentNode->child(stored) : m_tree.topLevelNode(stored);
    return node ? createIndex(row, 0, node) : QModelIndex();
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    const TFolderNode *node = nodeAt(child);
    return node ? indexOf(node->parent()) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TFolderNode *node = nodeAt(parent);
    int count = childCount(node);
    // Both adjustments may be subtracted: the insertion window and a removal still waiting for its
    // erasure.
    if (m_adding && m_addingParent == node)
        --count;
    if (removalPending(node))
        --count;
    return count;
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const TFolderNode *node = nodeAt(index);
    if (!node)
        return {};
    const int id = node->data.id;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Shown text goes through systemFolderName, while EditRole gives the stored name, so an
        // in-place edit starts from the name that will be saved.
        return systemFolderName(id, node->data.name);
    case Qt::EditRole:
        return node->data.name;
    case Qt::ToolTipRole:
        return systemFolderName(id, node->data.name).toHtmlEscaped();
    case Qt::DecorationRole: {
        const QIcon own = folderIcon(id);
        return own.isNull() ? plainFolderIcon(node->expanded) : own;
    }
    case Qt::FontRole:
        // Bold italic marks the default folder; TGlobal::exists() keeps the model usable before
        // the global state exists.
        if (TGlobal::exists() && TGlobal::instance().defaultDirId() == id) {
            QFont font;
            font.setBold(true);
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::CheckStateRole:
        if (m_checkMode)
            return node->checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case FolderIdRole:
        return id;
    default:
        return {};
    }
}

bool FolderTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TFolderNode *node = nodeAt(index);
    if (!node)
        return false;
    if (role == Qt::CheckStateRole && m_checkMode) {
        // Any check state other than Qt::Checked, including partially checked, is stored as
        // unchecked.
        node->checked = value.toInt() == Qt::Checked;
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    // Renames are refused for protected folders and when no rename handler is set.
    if (role != Qt::EditRole || isProtectedFolder(node->data.id) || !m_rename)
        return false;
    const QString name = value.toString().trimmed();
    if (name.isEmpty())
        return false;   // a blank name changes nothing
    // True means the handler was called; whether the rename took effect in the store is up to the
    // handler.
    m_rename(node, name);
    return true;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const
{
    const TFolderNode *node = nodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // In check mode no folder accepts drops, edits or drags.
    if (m_checkMode)
        return f | Qt::ItemIsUserCheckable;
    f |= Qt::ItemIsDropEnabled;
    // Every folder accepts drops, but only unprotected ones can be renamed or dragged away.
    if (!isProtectedFolder(node->data.id))
        f |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return f;
}

QStringList FolderTreeModel::mimeTypes() const
{
    return {folderMimeType(), TKS_CB_DOC::mimeType()};
}

QMimeData *FolderTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // Only the first selected index is dragged; a protected folder gives no MIME data and so no
    // drag.
    const TFolderNode *node = indexes.isEmpty() ? nullptr : nodeAt(indexes.first());
    if (!node || isProtectedFolder(node->data.id))
        return nullptr;
    auto *data = new QMimeData;
    data->setData(folderMimeType(), folderPayload(this, node->data.id));
    return data;
}

Qt::DropActions FolderTreeModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions FolderTreeModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

TFolderNode *FolderTreeModel::draggedFolder(const QMimeData *data) const
{
    if (!data || !data->hasFormat(folderMimeType()))
        return nullptr;
    const QList<QByteArray> parts = data->data(folderMimeType()).split(' ');
    // A payload from another process or another model instance names nodes this tree cannot vouch
    // for, so it is rejected.
    if (parts.size() != 3 || parts[0].toLongLong() != QCoreApplication::applicationPid()
        || parts[1].toULongLong() != reinterpret_cast<quintptr>(this))
        return nullptr;
    return findFolderNode(&m_tree, parts[2].toInt());
}

bool FolderTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                      const QModelIndex &parent) const
{
    // Only ON a folder, never between two.
    const TFolderNode *target = nodeAt(parent);
    // Qt passes row -1 for a drop onto an item; any other row means a drop between items, which is
    // refused.
    if (m_checkMode || !target || row != -1 || !data)
        return false;
    if (const TFolderNode *folder = draggedFolder(data))
        return action == Qt::MoveAction && !folder->contains(target);
    // Documents are recognised only by their clipboard MIME type and may be moved or copied.
    return data->hasFormat(TKS_CB_DOC::mimeType()) && (action == Qt::MoveAction || action == Qt::CopyAction);
}

bool FolderTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    // canDropMimeData is checked again, since the view may call dropMimeData without asking it
    // first.
    if (!canDropMimeData(data, action, row, column, parent) || !m_drop)
        return false;
    return m_drop(data, action, nodeAt(parent));
}

} // namespace kestrum::ui
