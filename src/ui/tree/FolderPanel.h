#pragma once
// The folder area's tree (trvFavorite) and the folder commands: a view over the engine's folder
// tree, the selected folder reported once the selection has settled, and the "Folder" actions
// registered in the main window's action table.

#include <QObject>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrum {
class TFolderNode;
}

namespace kestrum::ui {

class MainWindow;

class FolderPanel : public QObject
{
    Q_OBJECT
public:
    explicit FolderPanel(MainWindow &main);

    QWidget *view() const;
    // The selected folder's identifier; 0 when none.
    int currentFolderId() const;
    void selectFolder(int folderId);
    // After a cabinet opened: select, expand and show the first folder.
    void selectFirst();

Q_SIGNALS:
    // 300 ms after the selection settled, and at once from selectFolder()/selectFirst().
    void currentFolderChanged(int folderId);

private:
    void rebuild();
    void addNode(QTreeWidgetItem *parentItem, const TFolderNode *node);

    MainWindow &m_main;
    QTreeWidget *m_view;
    QTimer *m_settle;
};

} // namespace kestrum::ui
