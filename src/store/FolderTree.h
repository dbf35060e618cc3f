#pragma once
// The folder tree as the windows show it, without any widget: nodes holding a TFolderItemData,
// children in order, an expanded flag and an optional check box. The folder functions fill and
// change it; a view follows it through the signals (a full reset, or one node added, moved,
// changed or about to go).

#include "FolderItemData.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace kestrum {

class TFolderTree;

class TFolderNode
{
public:
    TFolderItemData data;
    bool expanded = false;
    bool hasCheckBox = false;
    bool checked = false;

    TFolderNode *parent() const { return m_parent; }
    const std::vector<std::unique_ptr<TFolderNode>> &children() const { return m_children; }
    int childCount() const { return int(m_children.size()); }
    TFolderNode *child(int row) const;
    int row() const;            // position among its siblings (top-level nodes: in the tree)
    bool isTopLevel() const { return m_parent == nullptr; }
    // The top-level ancestor, or the node itself at top level.
    const TFolderNode *topLevelAncestor() const;
    // True when OTHER is this node or lies below it.
    bool contains(const TFolderNode *other) const;

private:
    friend class TFolderTree;
    TFolderTree *m_tree = nullptr;
    TFolderNode *m_parent = nullptr;
    std::vector<std::unique_ptr<TFolderNode>> m_children;
};

class TFolderTree : public QObject
{
    Q_OBJECT
public:
    explicit TFolderTree(QObject *parent = nullptr);
    ~TFolderTree() override;

    const std::vector<std::unique_ptr<TFolderNode>> &topLevelNodes() const { return m_roots.children(); }
    int topLevelCount() const { return m_roots.childCount(); }
    TFolderNode *topLevelNode(int row) const { return m_roots.child(row); }
    bool isEmpty() const { return m_roots.childCount() == 0; }

    void clear();
    // Appends a node under PARENT (a top-level node when PARENT is null).
    TFolderNode *addNode(TFolderNode *parent, const TFolderItemData &data);
    // Makes NODE the last child of NEWPARENT (top level when null). Refuses (returns false) a
    // move into the node itself or below it.
    bool moveNode(TFolderNode *node, TFolderNode *newParent);
    void removeNode(TFolderNode *node);
    // Gives NODE a new record (a rename) and tells the views.
    void setNodeData(TFolderNode *node, const TFolderItemData &data);

    // Depth first, parents before children; stops when VISIT returns false.
    void visit(const std::function<bool(TFolderNode *)> &visit) const;
    int nodeCount() const;

    // Batch changes (fill, restore) announce themselves once as a reset.
    void beginReset();
    void endReset();

Q_SIGNALS:
    void aboutToReset();
    void resetDone();
    void nodeAdded(kestrum::TFolderNode *node);
    void nodeAboutToBeRemoved(kestrum::TFolderNode *node);
    void nodeAboutToBeMoved(kestrum::TFolderNode *node, kestrum::TFolderNode *newParent);
    void nodeMoved(kestrum::TFolderNode *node);
    void nodeChanged(kestrum::TFolderNode *node);

private:
    std::vector<std::unique_ptr<TFolderNode>> &siblingsOf(TFolderNode *parent);

    TFolderNode m_roots;   // holds the top-level nodes; never exposed as a node itself
    int m_resetDepth = 0;
};

} // namespace kestrum
