#pragma once
// The commands on the rows of the active document list: rename, delete, read marks, labels,
// next and previous, reload, properties, note, open the source address, list or report view,
// the pane's selected text as title or author, and a new empty document. They are registered
// in the main window's action table and reached from the " 文档 " menu, the view menu and the
// list's context menu. Every engine call takes document identifiers.

#include <QList>
#include <QObject>
#include <functional>

class QMenu;
class QPoint;

namespace kestrum::ui {

class DocListPanel;
class DocListView;
class MainWindow;

class DocCommands : public QObject
{
    Q_OBJECT
public:
    DocCommands(MainWindow &main, DocListPanel &panel);

    // The list the commands work on. The search results will be active while their tab is.
    DocListView &active() const;
    // The label commands take the names of the label table (at start and after the options).
    void updateLabelCaptions();

private:
    void registerActions();
    void buildMenus();
    void showContextMenu(const QPoint &pos);
    // Runs WORK when a cabinet is open; an engine error is shown, not thrown.
    void guarded(const std::function<void()> &work);

    int firstSelectedDocId() const;
    // The rows of these documents read again after a change.
    void refresh(const QList<int> &docIds);
    bool rename(int docId, const QString &text);
    void deleteSelected();
    void markRead(bool read);
    void setLabel(int label);
    void step(bool forward);
    void reload(bool replace);
    void showProperties();
    void editNote();
    void openSource();
    void takeSelectedText(bool asAuthor);
    void newDocument();

    MainWindow &m_main;
    DocListPanel &m_panel;
    QMenu *m_labels = nullptr;
};

} // namespace kestrum::ui
