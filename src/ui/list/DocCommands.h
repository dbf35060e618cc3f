#pragma once
// The commands on the rows of the active document list: rename, delete, read marks, labels,
// next and previous, reload, properties, note, open the source address, list or report view,
// the pane's selected text as title or author, and a new empty document. They are registered
// in the action table and reached from the " 文档 " menu, the view menu and the
// list's context menu. Every engine call takes document identifiers.

#include "ui/common/PanelContext.h"

#include <QList>
#include <QObject>
#include <functional>

class QMenu;
class QPoint;
class QWidget;

namespace kestrum::ui {

class DocListPanel;
class DocListView;

class DocCommands : public QObject, public ListSelection
{
    Q_OBJECT
public:
    DocCommands(PanelContext &context, DocListPanel &panel);

    // The list the commands work on: the second list while its page is the list area's current
    // page, the folder's list otherwise.
    DocListView &active() const;
    QList<int> selectedDocIds() const override;
    void selectDoc(int docId) override;
    // A second list of the same kind (the search results) shown on PAGE of the list area.
    void addList(DocListView *view, QWidget *page);
    // The label commands take the names of the label table (at start and after the options).
    void updateLabelCaptions();
    // Tells every list that these documents changed (DocumentNotice::changed).
    void refresh(const QList<int> &docIds);

private:
    // The hooks and signals one list needs: renaming, dragging, keys, menu, selection.
    void wire(DocListView *view);
    // VIEW brings its rows up to date after a notice: removed rows go, changed ones are read
    // again, and the folder's list lets go of documents no longer in its folder.
    void follow(DocListView *view, const QList<int> &docIds, bool removed);
    void registerActions();
    void buildMenus();
    void showContextMenu(const QPoint &pos);
    // Runs WORK when a cabinet is open; an engine error is shown, not thrown.
    void guarded(const std::function<void()> &work);

    int firstSelectedDocId() const;
    // The text selected in the document pane, trimmed; empty without a pane.
    QString paneSelectedText() const;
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

    PanelContext &m_context;
    DocListPanel &m_panel;
    QMenu *m_labels = nullptr;
    DocListView *m_second = nullptr;
    QWidget *m_secondPage = nullptr;
};

} // namespace kestrum::ui
