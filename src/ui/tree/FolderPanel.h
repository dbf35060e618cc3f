#pragma once
// The folder area's tree (trvFavorite) and the folder commands: a view over the engine's folder
// tree through FolderTreeModel, the selected folder reported once the selection has settled, the
// "Folder" actions registered in the action table, in-place renaming, the keys of
// the tree, and drops of folders and documents onto a folder.

#include <QObject>
#include <functional>

class QKeyEvent;
class QMimeData;
class QPoint;
class QModelIndex;
class QTimer;
class QTreeView;

namespace kestrum {
class TFolderNode;
}

namespace kestrum::ui {

class FolderTreeModel;
class FolderTreeView;
class PanelContext;

class FolderPanel : public QObject
{
    Q_OBJECT
public:
    explicit FolderPanel(PanelContext &context, QObject *parent = nullptr);

    QWidget *view() const;
    QTreeView *treeView() const;
    FolderTreeModel &model() const { return *m_model; }
    // The selected folder's identifier; 0 when none.
    int currentFolderId() const;
    void selectFolder(int folderId);
    // After a cabinet opened: select, expand and show the first folder.
    void selectFirst();
    // True while a folder's name is being edited in place.
    bool renaming() const;

    // What a drop of DATA onto TARGET does (folders: move; documents: move, or copy with
    // Qt::CopyAction). Returns whether anything changed.
    bool dropOnFolder(const QMimeData *data, Qt::DropAction action, TFolderNode *target);

Q_SIGNALS:
    // 300 ms after the selection settled, and at once from selectFolder()/selectFirst().
    void currentFolderChanged(int folderId);

private:
    friend class FolderTreeView;
    void registerCommands();
    bool handleKey(QKeyEvent *event);
    void showContextMenu(const QPoint &pos);
    TFolderNode *currentNode() const;
    // Reports a selection change still waiting for its delay at once, so a command acts on the
    // folder the user sees selected.
    void settleNow();
    void expandFromTree();
    void rememberExpanded(const QModelIndex &index, bool expanded);
    void onFolderAdded(int folderId);
    bool dropDocuments(const QMimeData *data, Qt::DropAction action, int targetId);

    // The commands.
    void runWizard(const std::function<void(int)> &wizard, const char *what);
    void newSibling();
    void newChild();
    void newFolder(bool inside);
    void renameCurrent();
    void deleteCurrent();
    void deleteForGood(TFolderNode *node);
    void clearDocuments();
    void emptyRecycleBin();
    void setDefaultFolder();
    void refresh();
    void expandAll(bool expand);
    // The default folder (or a folder above it) went to the recycle bin or away: folder 1
    // becomes the default, so captures never land where emptying the bin deletes them.
    void resetDefaultIfGone();

    PanelContext &m_context;
    FolderTreeModel *m_model;
    FolderTreeView *m_view;
    QTimer *m_settle;
};

} // namespace kestrum::ui
