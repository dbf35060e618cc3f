#pragma once
// An item model over the engine's folder tree. It owns nothing: every change of the tree arrives
// as the tree's own signal and is passed on as the matching insert, move, remove or data change,
// so views keep their selection and expanded folders. Renames and drops are handed to the owner
// through callbacks; the model itself never touches the cabinet.

#include <QAbstractItemModel>
#include <functional>

namespace kestrum {
class TFolderNode;
class TFolderTree;
}

namespace kestrum::ui {

class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role { FolderIdRole = Qt::UserRole + 1 };

    // MIME type of a folder dragged within one of the program's trees.
    static QString folderMimeType();

    explicit FolderTreeModel(TFolderTree &tree, QObject *parent = nullptr);

    TFolderTree &tree() const { return m_tree; }
    TFolderNode *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const TFolderNode *node) const;
    QModelIndex indexOfFolder(int folderId) const;

    // Check-box mode (the folder chooser): every node shows a plain check box; nothing can be
    // renamed or dragged.
    void setCheckMode(bool on);
    bool checkMode() const { return m_checkMode; }

    // Repaints the nodes of two folders (the default folder moved from one to the other).
    void refreshFolders(const QList<int> &folderIds);

    // Accepting an in-place edit calls RENAME with the node and the trimmed, non-empty text.
    void setRenameHandler(std::function<void(TFolderNode *, const QString &)> rename) { m_rename = std::move(rename); }
    // A drop ON a folder: the handler does the work and answers whether it did anything.
    using DropHandler = std::function<bool(const QMimeData *, Qt::DropAction, TFolderNode *target)>;
    void setDropHandler(DropHandler drop) { m_drop = std::move(drop); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // The node a folder payload of this very model names; nullptr for anything else.
    TFolderNode *draggedFolder(const QMimeData *data) const;

private:
    void onAdded(TFolderNode *node);
    void onRemoving(TFolderNode *node);
    void onMoving(TFolderNode *node, TFolderNode *newParent);
    int childCount(const TFolderNode *parent) const;
    bool removalPending(const TFolderNode *parent) const;

    TFolderTree &m_tree;
    bool m_checkMode = false;
    bool m_moving = false;
    bool m_adding = false;
    const TFolderNode *m_addingParent = nullptr;
    // A node the tree announced as going but has not erased yet; PARENT had COUNTBEFORE children.
    struct Removal
    {
        bool active = false;
        const TFolderNode *parent = nullptr;
        int row = -1;
        int countBefore = 0;
    } m_removal;
    std::function<void(TFolderNode *, const QString &)> m_rename;
    DropHandler m_drop;
};

} // namespace kestrum::ui
