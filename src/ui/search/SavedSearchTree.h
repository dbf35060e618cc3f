#pragma once
// The saved-search tree trvSearchCmd on the page "检索条件" of the tree area: one node per saved
// search, renamed in place, with the pop-up menu mnSearch. While long work runs its nodes take
// no selection; a click on one then asks for the running search to stop first
// (clickedWhileBusy), and the node is selected once it has.

#include <QTreeView>

namespace kestrum {
class TSearchTreeModel;
}

namespace kestrum::ui {

class SavedSearchTree : public QTreeView
{
    Q_OBJECT
public:
    explicit SavedSearchTree(TSearchTreeModel &model, QWidget *parent = nullptr);

    // The focused node's search; 0 when none.
    int focusedSearch() const;
    // Makes SID's node current (which loads it, through searchChosen); false when it has none.
    bool chooseSearch(int sid);
    void startRename();

Q_SIGNALS:
    void searchChosen(int sid);
    void clickedWhileBusy(int sid);
    void menuRequested(const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TSearchTreeModel &m_model;
};

} // namespace kestrum::ui
