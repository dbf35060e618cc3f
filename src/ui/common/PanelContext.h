#pragma once
// What a panel of the main window (folder tree, document list, document pane, ...) is handed
// instead of the window itself: the data module and its connection, the action table, the notice
// of changed documents, the frame's menus and the window that owns dialogs. A panel asks for what
// lies beside it through the requests and answers here; the main window wires them to the panel
// concerned, so no panel knows another one and each can be built on its own (the tests do).

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QMenu;
class QToolBar;
class QWidget;

namespace kestrum {
class Connection;
class TdmData;
class TFolderTree;
class TTaskList;
} // namespace kestrum

namespace kestrum::ui {

class ActionTable;
class DocumentNotice;

enum class EditCommand { Copy, Cut, Paste, SelectAll };

// What the lists ask of the document pane.
class ShownDocument
{
public:
    virtual int shownDocId() const = 0;
    // The text selected in the pane's active page; empty when there is none.
    virtual QString selectedText() const = 0;
    // Edit commands where the keyboard is in one of the pane's pages; false when it is not.
    virtual bool routeEdit(EditCommand command) = 0;
    virtual bool canEdit(EditCommand command) const = 0;
    // WIDGET is the pane or one of its pages.
    virtual bool holds(const QWidget *widget) const = 0;

protected:
    ~ShownDocument() = default;
};

// What the pane and other panels ask of the document lists.
class ListSelection
{
public:
    // The selected documents of the list in front (the search results while their page is shown).
    virtual QList<int> selectedDocIds() const = 0;
    // Selects DOCID alone in the list in front, when that list shows it.
    virtual void selectDoc(int docId) = 0;

protected:
    ~ListSelection() = default;
};

class PanelContext : public QObject
{
    Q_OBJECT
public:
    // DATA may be null (a window frame without a cabinet); DIALOGPARENT owns message boxes.
    PanelContext(TdmData *data, TFolderTree &tree, ActionTable &actions, DocumentNotice &notice, QWidget *dialogParent,
        QObject *parent = nullptr);

    TdmData *data() const { return m_data; }
    bool cabinetOpen() const;
    Connection &connection() const;   // only while cabinetOpen()
    TFolderTree &folderTree() const { return m_tree; }
    ActionTable &actions() const { return m_actions; }
    DocumentNotice &notice() const { return m_notice; }
    QWidget *dialogParent() const { return m_dialogParent; }
    QString windowCaption() const;   // AppTitle, for message boxes
    // The program's task list, once whoever owns it handed it over; null until then.
    TTaskList *taskList() const { return m_taskList; }
    void setTaskList(TTaskList *list) { m_taskList = list; }

    // The frame's menus and tool bars by object name (mnuDoc, tlbDoc, ...); null when absent.
    QMenu *menu(const QString &name) const { return m_menus.value(name); }
    QToolBar *toolBar(const QString &name) const { return m_toolBars.value(name); }
    void addMenu(QMenu *menu);
    void addToolBar(QToolBar *bar);

    // Runs WORK while a cabinet is open, through runGuarded (common/Guarded.h).
    void runGuarded(const std::function<void()> &work) const;
    // Shows TEXT in the status bar until the application is next idle.
    void showStatus(const QString &text) { Q_EMIT statusShown(text); }

    // The answers of the panels beside; null until the pane and the lists exist.
    ShownDocument *shownDocument() const { return m_shown; }
    void setShownDocument(ShownDocument *shown) { m_shown = shown; }
    ListSelection *listSelection() const { return m_selection; }
    void setListSelection(ListSelection *selection) { m_selection = selection; }
    // Whether the document pane's area is shown in the frame (true until told otherwise).
    bool paneAreaShown() const { return !m_paneAreaShown || m_paneAreaShown(); }
    void setPaneAreaShown(std::function<bool()> shown) { m_paneAreaShown = std::move(shown); }

    // Commands whose windows an area installs after the frame was built (options, task window,
    // ...): their actions stay disabled until the run is set.
    void setCommand(const QString &actionName, std::function<void()> run);
    bool hasCommand(const QString &actionName) const { return m_commands.contains(actionName); }
    void runCommand(const QString &actionName) const;

    // The import and export wizards, handed the folder they start from; empty until installed.
    void setFolderWizards(std::function<void(int folderId)> import, std::function<void(int folderId)> exportFrom)
    {
        m_importWizard = std::move(import);
        m_exportWizard = std::move(exportFrom);
    }
    const std::function<void(int)> &importWizard() const { return m_importWizard; }
    const std::function<void(int)> &exportWizard() const { return m_exportWizard; }

    // True when WIDGET is on the current page of every tab or stacked page set it lies in.
    static bool inFront(const QWidget *widget);

    // The requests; the main window passes them on to the panel concerned.
    void requestFolderShown(int folderId) { Q_EMIT folderShowRequested(folderId); }
    void requestPaneCleared() { Q_EMIT paneClearRequested(); }
    void requestListFocus() { Q_EMIT listFocusRequested(); }
    void requestTreeFocus() { Q_EMIT treeFocusRequested(); }
    void requestPageInFront(QWidget *page) { Q_EMIT pageInFrontRequested(page); }
    void requestDocumentShown(int docId) { Q_EMIT documentShowRequested(docId); }
    void tellLabelsChanged() { Q_EMIT labelsChanged(); }
    void tellDefaultFolderChanged(int oldId, int newId) { Q_EMIT defaultFolderChanged(oldId, newId); }
    void tellAutoDownloadChanged() { Q_EMIT autoDownloadChanged(); }
    void tellAutoDownloadEnded() { Q_EMIT autoDownloadEnded(); }
    void showRunStatus(const QString &text) { Q_EMIT runStatusShown(text); }
    void tellDocumentStored(int docId, int folderId) { Q_EMIT documentStored(docId, folderId); }

Q_SIGNALS:
    void cabinetOpened();
    void cabinetClosed();
    void statusShown(const QString &text);
    // The folder's list fills again with the documents of FOLDERID.
    void folderShowRequested(int folderId);
    // The pane writes back pending edits and shows nothing.
    void paneClearRequested();
    // The folder's list comes to the front and takes the keyboard.
    void listFocusRequested();
    // The folder tree takes the keyboard when it is shown.
    void treeFocusRequested();
    // PAGE (a page a panel added to the frame's tabs) comes to the front.
    void pageInFrontRequested(QWidget *page);
    // The document pane shows DOCID.
    void documentShowRequested(int docId);
    // The label names or colours changed: the lists take them.
    void labelsChanged();
    // The default folder moved from OLDID to NEWID: the tree marks it again.
    void defaultFolderChanged(int oldId, int newId);
    // The automatic download settings changed: its timer is armed again.
    void autoDownloadChanged();
    // An automatic download run ended: its timer starts again when automatic download is on.
    void autoDownloadEnded();
    // The state of the automatic download run, for its place in the status bar.
    void runStatusShown(const QString &text);
    // A capture stored DOCID in FOLDERID: the folder's list shows it when it shows that folder.
    void documentStored(int docId, int folderId);

private:
    TdmData *m_data;
    TFolderTree &m_tree;
    ActionTable &m_actions;
    DocumentNotice &m_notice;
    QWidget *m_dialogParent;
    TTaskList *m_taskList = nullptr;
    QHash<QString, QMenu *> m_menus;
    QHash<QString, QToolBar *> m_toolBars;
    ShownDocument *m_shown = nullptr;
    ListSelection *m_selection = nullptr;
    std::function<bool()> m_paneAreaShown;
    QHash<QString, std::function<void()>> m_commands;
    std::function<void(int)> m_importWizard;
    std::function<void(int)> m_exportWizard;
};

} // namespace kestrum::ui
