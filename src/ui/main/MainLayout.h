#pragma once
// The arrangement of the main window: the browse panel (folder area above or beside the list
// area) and the document pane, the two splitters between them, the three layout slots with the
// sizes each remembers, and the visibility commands. Read from the settings file's [MainUI]
// section when the window is created and written back when it goes.

#include <QObject>
#include <array>

class QSplitter;
class QWidget;

namespace kestrum {
class IniFile;
}

namespace kestrum::ui {

class MainLayout : public QObject
{
    Q_OBJECT
public:
    enum Visibility { ShowAll = 0, FolderArea = 1, BrowsePanel = 2, DocumentPane = 3 };

    // Builds pnlBrow (pnlTree | splTree | pnlList) and splBrow (pnlBrow | pnlMain) around the
    // three area widgets, which it re-parents. centralWidget() is what the window shows.
    MainLayout(QWidget *tree, QWidget *list, QWidget *pane, QObject *parent = nullptr);

    QWidget *centralWidget() const;
    QWidget *treeArea() const { return m_tree; }
    QWidget *browsePanel() const { return m_brow; }
    QWidget *listArea() const { return m_list; }
    QWidget *documentPane() const { return m_main; }

    int slot() const { return m_slot; }
    int visibleState() const { return m_visibleState; }

    void applySlot(int slot);
    void storeSizes();
    void applyVisibility(Visibility kind, bool toggle);
    // Slot 0, all areas shown, the browse panel 200 pixels wide.
    void applyDefault();

    void restore(const IniFile &ini);
    void save(IniFile &ini);

private:
    int browseSize() const;
    int treeSize() const;
    void setBrowseSize(int size);
    void setTreeSize(int size);

    QWidget *m_tree;
    QWidget *m_list;
    QWidget *m_main;
    QWidget *m_brow;
    QSplitter *m_splTree;
    QSplitter *m_splBrow;
    int m_slot = 0;
    int m_visibleState = ShowAll;
    // Per slot: the size of pnlBrow across splBrow, and of pnlTree across splTree.
    std::array<int, 3> m_browSize{200, 150, 200};
    std::array<int, 3> m_treeSize{150, 200, 100};
};

} // namespace kestrum::ui
