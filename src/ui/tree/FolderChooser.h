#pragma once
// The folder chooser (frmDir): a copy of the main window's folder tree in a modal dialog. In
// single mode it answers the focused folder and its path, in check-box mode the checked folders
// in tree order. A caller takes the answers only when the dialog was closed with "确认".

#include <QDialog>
#include <QStringList>
#include <memory>

class QModelIndex;
class QPushButton;
class QTreeView;

namespace kestrum {
class Connection;
class TFolderTree;
}

namespace kestrum::ui {

class FolderTreeModel;

class FolderChooser : public QDialog
{
    Q_OBJECT
public:
    // CONNECTION, when given, supplies the folder paths (folder 4 by its stored name); without
    // it the path is built from the names in the tree.
    explicit FolderChooser(const TFolderTree &tree, Connection *connection = nullptr, QWidget *parent = nullptr);
    ~FolderChooser() override;

    void setCheckMode(bool on);
    // Checks the folders named by the decimal identifiers; identifiers not in the tree are ignored.
    void checkFolders(const QStringList &ids);

    int focusedFolder() const { return m_focusedId; }
    QString focusedPath() const { return m_focusedPath; }
    // Decimal identifiers of the checked folders, in tree order.
    QStringList checkedFolders() const;

    // Single mode: on "确认" sets *FOLDERID and *PATH (PATH may be null) and answers true.
    static bool chooseFolder(QWidget *parent, const TFolderTree &tree, int *folderId, QString *path = nullptr,
                             Connection *connection = nullptr);
    // Check-box mode with CHECKED ticked first: on "确认" replaces CHECKED and answers true.
    static bool chooseFolders(QWidget *parent, const TFolderTree &tree, QStringList *checked);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onCurrentChanged(const QModelIndex &current);

    std::unique_ptr<TFolderTree> m_tree;
    FolderTreeModel *m_model;
    QTreeView *m_view;
    QPushButton *m_ok;
    Connection *m_connection;
    int m_focusedId = 0;
    QString m_focusedPath;
};

} // namespace kestrum::ui
