#pragma once
// The saved-search tree as an item model without any widget: one item per saved search holding
// its identifier and name, children under the search they were run within. The main window's
// trvSearchCmd shows it; names are edited in place through setData, which renames the search.
// While a long operation runs (core/LongWork.h) its items are neither selectable nor editable.
// The view should refresh its flags on TBusyState::changed.

#include "SearchStore.h"

#include <QAbstractItemModel>
#include <memory>
#include <vector>

namespace kestrum {

class TSearchTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    static constexpr int SidRole = Qt::UserRole + 1;
    // The folder image the node shows: 11 for a search with children, 10 otherwise.
    static constexpr int ImageIndexRole = Qt::UserRole + 2;

    explicit TSearchTreeModel(TSearchStore &store, QObject *parent = nullptr);
    ~TSearchTreeModel() override;

    // FillSearchTree: the tree read again from the store.
    void reload();
    // No nodes (no cabinet open).
    void clear();
    QModelIndex indexOfSearch(int sid) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A blank name is refused and the old name stays.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    struct Node
    {
        int sid = 0;
        QString name;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };
    void adopt(Node *parent, const std::vector<TSearchNode> &nodes);
    int rowOf(const Node *node) const;
    Node *nodeOf(const QModelIndex &index) const;

    TSearchStore &m_store;
    Node m_root;
};

} // namespace kestrum
