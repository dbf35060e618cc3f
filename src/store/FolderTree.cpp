/*
 * Implements the folder tree without any widget: each node owns its children through unique_ptr,
 * and the tree owns the top-level nodes as the children of a hidden root node, while those nodes
 * keep a null parent. Every change goes through the tree so it can signal the views. Between
 * beginReset and endReset the add, move, change and removal signals are held back, and one
 * aboutToReset/resetDone pair stands for the whole batch.
 */
#include "FolderTree.h"

#include <algorithm>

namespace kestrum {

TFolderNode *TFolderNode::child(int row) const
{
    return row >= 0 && row < childCount() ? m_children[size_t(row)].get() : nullptr;
}

int TFolderNode::row() const
{
    // Top-level nodes have a null parent, so their siblings are taken from the tree; the linear
    // search makes row cost the number of siblings.
    const auto &siblings = m_parent ? m_parent->m_children : m_tree->topLevelNodes();
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [this](const std::unique_ptr<TFolderNode> &n) { return n.get() == this; });
    return it == siblings.end() ? -1 : int(it - siblings.begin());
}

const TFolderNode *TFolderNode::topLevelAncestor() const
{
    const TFolderNode *node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node;
}

bool TFolderNode::contains(const TFolderNode *other) const
{
    // Walks up from OTHER rather than down from this node, so the cost is OTHER's depth; a null
    // OTHER gives false.
    for (const TFolderNode *n = other; n; n = n->m_parent) {
        if (n == this)
            return true;
    }
    return false;
}

TFolderTree::TFolderTree(QObject *parent) : QObject(parent) {}

TFolderTree::~TFolderTree() = default;

// A null parent stands for the hidden root, matching the null m_parent that top-level nodes keep.
std::vector<std::unique_ptr<TFolderNode>> &TFolderTree::siblingsOf(TFolderNode *parent)
{
    return parent ? parent->m_children : m_roots.m_children;
}

void TFolderTree::beginReset()
{
    // Nested pairs are counted and only the outermost emits: depth 0 to 1 emits aboutToReset, 1 to
    // 2 emits nothing.
    if (m_resetDepth++ == 0)
        Q_EMIT aboutToReset();
}

void TFolderTree::endReset()
{
    // An endReset without a matching beginReset is ignored, so the depth never goes below zero.
    if (m_resetDepth > 0 && --m_resetDepth == 0)
        Q_EMIT resetDone();
}

void TFolderTree::clear()
{
    beginReset();
    m_roots.m_children.clear();
    endReset();
}

TFolderNode *TFolderTree::addNode(TFolderNode *parent, const TFolderItemData &data)
{
    auto node = std::make_unique<TFolderNode>();
    node->data = data;
    node->m_tree = this;
    node->m_parent = parent;
    TFolderNode *raw = node.get();
    siblingsOf(parent).push_back(std::move(node));
    if (m_resetDepth == 0)
        Q_EMIT nodeAdded(raw);
    return raw;
}

bool TFolderTree::moveNode(TFolderNode *node, TFolderNode *newParent)
{
    // Also refuses a move onto the node itself; a null newParent (top level) passes because
    // contains(nullptr) is false.
    if (!node || node->contains(newParent))
        return false;
    if (m_resetDepth == 0)
        Q_EMIT nodeAboutToBeMoved(node, newParent);
    auto &from = siblingsOf(node->m_parent);
    const auto it = std::find_if(from.begin(), from.end(),
                                 [node](const std::unique_ptr<TFolderNode> &n) { return n.get() == node; });
    if (it == from.end())
        return false;
    // Taking ownership before the erase keeps the node alive while it passes from one vector to
    // the other.
    std::unique_ptr<TFolderNode> owned = std::move(*it);
    from.erase(it);
    owned->m_parent = newParent;
    siblingsOf(newParent).push_back(std::move(owned));
    if (m_resetDepth == 0)
        Q_EMIT nodeMoved(node);
    return true;
}

void TFolderTree::removeNode(TFolderNode *node)
{
    if (!node)
        return;
    if (m_resetDepth == 0)
        Q_EMIT nodeAboutToBeRemoved(node);
    auto &from = siblingsOf(node->m_parent);
    // Erasing the owning pointer destroys the node and its whole subtree, so every pointer into
    // that subtree dangles afterwards.
    from.erase(std::remove_if(from.begin(), from.end(),
                              [node](const std::unique_ptr<TFolderNode> &n) { return n.get() == node; }),
               from.end());
}

void TFolderTree::setNodeData(TFolderNode *node, const TFolderItemData &data)
{
    // An unchanged record emits nothing.
    if (!node || node->data == data)
        return;
    node->data = data;
    if (m_resetDepth == 0)
        Q_EMIT nodeChanged(node);
}

void TFolderTree::visit(const std::function<bool(TFolderNode *)> &visit) const
{
    // An explicit stack: a deep tree from a hostile cabinet must not exhaust the call stack.
    std::vector<TFolderNode *> stack;
    // Roots are pushed in reverse so the first root pops first, which keeps the visit in display
    // order.
    for (auto it = m_roots.m_children.rbegin(); it != m_roots.m_children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        TFolderNode *node = stack.back();
        stack.pop_back();
        if (!visit(node))
            return;
        for (auto it = node->m_children.rbegin(); it != node->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
}

int TFolderTree::nodeCount() const
{
    int n = 0;
    visit([&n](TFolderNode *) {
        ++n;
        return true;
    });
    return n;
}

} // namespace kestrum
