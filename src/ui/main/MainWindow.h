#pragma once
// The main window (frmMain): composes the folder area, the document list, the document pane,
// the menus, tool bars and status bar, and holds the cabinet sequences (open, create, close)
// that start-up and the cabinet commands are built from. The logic of each command lives beside
// its panel; this class wires the panels together and owns the order of things.

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QToolBar;
class QTabWidget;
class QTimer;

namespace kestrum {
class Connection;
class IniFile;
class TCabinetSession;
class TdmData;
class TFolderTree;
class TTaskList;
}

namespace kestrum::ui {

class ActionTable;
class CabinetCommands;
class DialogPasswordPrompt;
class DocListPanel;
class DocumentNotice;
class DocumentPane;
class FolderPanel;
class MainLayout;
class PanelContext;
class TrayIcon;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Without a data module the window is only its frame (caption "Kestrum []").
    explicit MainWindow(TdmData *data = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The preparation steps that may fail: registry values, temporary folder, the current
    // cabinet opened, the layout restored, timers. An error is shown and the later steps skipped.
    void prepare();

    // The cabinet sequences. open and create throw kestrum::Error; close never throws.
    void openCabinetFile(const QString &path);
    void createCabinetFile(const QString &path);
    void closeCurrentCabinet();

    // What the panels and commands share.
    TdmData *data() const { return m_data; }
    bool cabinetOpen() const;
    Connection &connection() const;        // only while cabinetOpen()
    TFolderTree &folderTree() const { return *m_tree; }
    // The program's task list, handed over by whoever owns it (the drop window); null until then.
    TTaskList *taskList() const;
    void setTaskList(TTaskList *list);
    ActionTable &actions() const { return *m_actions; }
    DocumentNotice &notice() const { return *m_notice; }
    // What the panels are handed instead of this window.
    PanelContext &context() const { return *m_context; }
    MainLayout &layout() const { return *m_layout; }
    FolderPanel &folders() const { return *m_folders; }
    DocListPanel &documents() const { return *m_documents; }
    DocumentPane &pane() const { return *m_pane; }
    QMenu *menu(const QString &name) const;          // mnuCabinet, mnuEdit, mnuView, ...
    QToolBar *toolBar(const QString &name) const;    // tlbMain, tlbDoc
    QTabWidget *treeTabs() const { return m_treeTabs; }
    QTabWidget *listTabs() const { return m_listTabs; }
    TrayIcon *trayIcon() const { return m_tray.get(); }
    QString windowCaption() const;         // AppTitle, for message boxes

    // Shows TEXT in status panel 0 until the application is next idle.
    void showStatus(const QString &text);
    // Re-evaluates the status bar and every action's rules now (tests, after long work).
    void refreshState();

    // Minimises: into the tray when one exists, otherwise as usual.
    void minimizeToTray();
    void restoreFromTray();

    // Commands whose windows live elsewhere (task window, drop window, options) are wired here
    // when those windows exist; until then their actions stay disabled.
    void setCommand(const QString &actionName, std::function<void()> run);

    // The automatic download timer from the settings: every AutoDownInterval minutes while
    // UseAutoDown is on and the interval is above 0, otherwise off.
    void armAutoDownload();

    // Runs WORK while a cabinet is open, through runGuarded (common/Guarded.h).
    void runGuarded(const std::function<void()> &work);

    // A link handed over by another start or program: ADDRESS with TITLE.
    void receiveLink(const QString &address, const QString &title);
    // A snapshot of a browser tab the browser's host left in the spool as ENTRY.
    void receiveSnapshot(const QString &entry) { Q_EMIT snapshotReceived(entry); }

Q_SIGNALS:
    void cabinetOpened();
    void cabinetClosed();
    void linkReceived(const QString &address, const QString &title);
    void snapshotReceived(const QString &entry);
    // The daily reload and automatic download timers fired (an interval of 0 keeps them off).
    void dailyReloadDue();
    void autoDownloadDue();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildAreas();
    void buildMenus();
    void registerWindowCommands();
    void restoreLayout();
    void saveLayout();
    void startTimers();
    void updateStatusBar();
    void restoreGeometryFrom(const IniFile &ini);
    void saveGeometryTo(IniFile &ini) const;
    void onFolderChanged(int folderId);
    void loadSkin();

    TdmData *m_data;
    std::unique_ptr<TFolderTree> m_tree;
    std::unique_ptr<TCabinetSession> m_session;
    std::unique_ptr<DialogPasswordPrompt> m_prompt;
    ActionTable *m_actions;
    DocumentNotice *m_notice;
    PanelContext *m_context;
    QTabWidget *m_treeTabs = nullptr;
    QTabWidget *m_listTabs = nullptr;
    FolderPanel *m_folders = nullptr;
    DocListPanel *m_documents = nullptr;
    DocumentPane *m_pane = nullptr;
    MainLayout *m_layout = nullptr;
    CabinetCommands *m_cabinetCommands = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    QList<QLabel *> m_statusPanels;
    QTimer *m_exitTimer;
    QTimer *m_dailyReload;
    QTimer *m_autoDown;
    QHash<QString, QMenu *> m_menus;
    QHash<QString, QToolBar *> m_toolBars;
    QString m_textFontName;
    int m_textFontSize = 9;
    bool m_closePermitted = false;
    bool m_statusHeld = false;
    bool m_layoutRestored = false;
    bool m_prepared = false;
};

} // namespace kestrum::ui
