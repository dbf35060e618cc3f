#pragma once
// The folder tree widget: its keys go to the panel first, and drags are checked for where they
// come from (documents only from the document list, folders only from this tree) and given the
// effect the user asked for (copy with exactly Ctrl held, move otherwise).

#include <QTreeView>

namespace kestrum::ui {

class FolderPanel;

class FolderTreeView : public QTreeView
{
public:
    explicit FolderTreeView(FolderPanel &panel) : m_panel(panel) {}
    bool editing() const { return state() == EditingState; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool fromOurSource(const QDropEvent *event) const;
    static Qt::DropAction effect(const QDropEvent *event);

    FolderPanel &m_panel;
};

} // namespace kestrum::ui
