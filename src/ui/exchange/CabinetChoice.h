#pragma once
// The other cabinet of a wizard: the target of an export or the source of an import. The user
// picks a file; it is opened (with its password prompt and layout test) on a connection of its
// own, which replaces the previous choice only once it passed, so a refused file never becomes
// what the next run reads or writes. A file that is the open cabinet itself, under any name, is
// not opened a second time: the choice then stands for the open cabinet, whose connection and
// identifier generators the run uses.

#include <QObject>
#include <QString>
#include <memory>

class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;

namespace kestrum {
class Connection;
class TFolderTree;
namespace cabvfs {
class PageKey;
}
}

namespace kestrum::ui {

class FolderTreeModel;
class PanelContext;

class CabinetChoice : public QObject
{
    Q_OBJECT
public:
    // Builds PAGE's controls: CABINETLABEL above txtCabinet with its button, TREELABEL above
    // trvFavorite. The wizard adds its command below.
    CabinetChoice(PanelContext &context, QWidget *page, const QString &cabinetLabel, const QString &treeLabel);
    ~CabinetChoice() override;

    // Asks for a file and opens it; false when cancelled or refused (the message was shown).
    bool choose();
    // Opens PATH as the choice; false when refused (the message was shown).
    bool open(const QString &path);

    bool chosen() const;
    // The choice is the cabinet open in the main window.
    bool isOpenCabinet() const { return m_isOpenCabinet; }
    QString path() const { return m_path; }
    // The key a worker opens the chosen file with (null for a plain cabinet or the open one).
    std::shared_ptr<cabvfs::PageKey> key() const;
    // The folder focused in trvFavorite; 0 for none.
    int focusedFolder() const;
    // Fills the tree again from the chosen cabinet (after a run wrote to it).
    void refill();
    QTreeView *view() const { return m_view; }

Q_SIGNALS:
    void changed();

private:
    void fill(Connection &connection);

    PanelContext &m_context;
    std::unique_ptr<Connection> m_connection;   // the chosen file; null for the open cabinet
    std::unique_ptr<TFolderTree> m_tree;
    FolderTreeModel *m_model;
    QWidget *m_page;
    QLineEdit *m_text;
    QTreeView *m_view;
    QString m_path;
    bool m_isOpenCabinet = false;
};

} // namespace kestrum::ui
