/*
 * Exposes the store's saved-search tree to Qt views as a one-column item model. reload copies the
 * store's nodes into a private tree of Node objects, owned through unique_ptr under m_root. Every
 * QModelIndex carries a raw pointer to its Node, so indexes go stale at each reset. Rows are found
 * by scanning the parent's children, and setData renames in the store before it touches the node.
 */
#include "SearchTreeModel.h"

#include "core/LongWork.h"

namespace kestrum {

TSearchTreeModel::TSearchTreeModel(TSearchStore &store, QObject *parent)
    : QAbstractItemModel(parent), m_store(store)
{
}

TSearchTreeModel::~TSearchTreeModel() = default;

// Each node's parent is set before recursing, so rowOf and parent() can climb back up; children
// keep the store's order.
void TSearchTreeModel::adopt(Node *parent, const std::vector<TSearchNode> &nodes)
{
    for (const TSearchNode &n : nodes) {
        auto node = std::make_unique<Node>();
        node->sid = n.sid;
        node->name = n.name;
        node->parent = parent;
        adopt(node.get(), n.children);
        parent->children.push_back(std::move(node));
    }
}

void TSearchTreeModel::reload()
{
    beginResetModel();
    m_root.children.clear();
    adopt(&m_root, m_store.fillSearchTree());
    endResetModel();
}

void TSearchTreeModel::clear()
{
    beginResetModel();
    m_root.children.clear();
    endResetModel();
}

TSearchTreeModel::Node *TSearchTreeModel::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the hidden root, so top-level rows are the root's children.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : const_cast<Node *>(&m_root);
}

int TSearchTreeModel::rowOf(const Node *node) const
{
    const Node *parent = node->parent;
    for (size_t i = 0; parent && i < parent->children.size(); ++i) {
        if (parent->children[i].get() == node)
            return int(i);
    }
    // Only the root, which has no parent, gets 0 here.
    return 0;
}

QModelIndex TSearchTreeModel::indexOfSearch(int sid) const
{
    // Depth-first walk over the whole tree with an explicit stack. The root is skipped so its
    // default sid of 0 never matches, and the first match wins when sids repeat.
    std::vector<const Node *> pending{&m_root};
    while (!pending.empty()) {
        const Node *n = pending.back();
        pending.pop_back();
        if (n != &m_root && n->sid == sid)
            return createIndex(rowOf(n), 0, const_cast<Node *>(n));
        for (const auto &c : n->children)
            pending.push_back(c.get());
    }
    return {};
}

QModelIndex TSearchTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex TSearchTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    Node *p = nodeOf(child)->parent;
    // Top-level nodes report an invalid parent, as Qt expects for children of the invisible root.
    if (!p || p == &m_root)
        return {};
    return createIndex(rowOf(p), 0, p);
}

int TSearchTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int TSearchTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TSearchTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *n = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return n->name;
    case SidRole:
        return n->sid;
    case ImageIndexRole:
        return n->children.empty() ? 10 : 11;
    default:
        return {};
    }
}

Qt::ItemFlags TSearchTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // While long work runs the tree is shown but takes no selection or edit.
    if (TBusyState::instance().isBusy())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TSearchTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || TBusyState::instance().isBusy())
        return false;
    Node *n = nodeOf(index);
    const QString name = value.toString().trimmed();
    // The store decides whether the name is accepted; on refusal the node and the view keep the
    // old name.
    if (!m_store.renameSearch(n->sid, name))
        return false;
    n->name = name;
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

} // namespace kestrum
