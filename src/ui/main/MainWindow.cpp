/*
 * Builds the main window and keeps the order in which its parts come up and go down. The
 * constructor creates the shared objects (folder tree, action table, notice, PanelContext), then
 * the menus, the three areas placed by MainLayout, the status bar and the timers; prepare() later
 * opens the current cabinet, restores the layout and starts the timers. Panels reach each other
 * through PanelContext signals that buildAreas connects to this window, the document list and the
 * pane. Closing takes two steps: the first close request is ignored and repeated by a 100 ms
 * timer. Window geometry, fonts and splitter sizes go to the settings file's [MainUI] section, and
 * are written back only if they were read first.
 */
#include "MainWindow.h"

#include "CabinetCommands.h"
#include "IndexProgress.h"
#include "MainLayout.h"
#include "TrayIcon.h"
#include "capture/parser/UrlCombine.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/DocumentNotice.h"
#include "common/Guarded.h"
#include "common/Icons.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "dialogs/HelpCommands.h"
#include "dialogs/InputPwdDialog.h"
#include "list/DocCommands.h"
#include "list/DocListPanel.h"
#include "list/DocListView.h"
#include "pane/DocumentPane.h"
#include "store/CabinetSession.h"
#include "store/DocListModel.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/dmData.h"
#include "tree/FolderPanel.h"
#include "tree/FolderTreeModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// Section name used for every window key read or written here.
const QString kMainUI = QStringLiteral("MainUI");

// Tab widget for one side of the browse panel; the name set here is the widget's object name.
QTabWidget *makeTabs(const QString &name)
{
    auto *tabs = new QTabWidget;
    tabs->setObjectName(name);
    tabs->setDocumentMode(true);
    return tabs;
}

// Wraps CONTENT in a named, margin-less widget so it can serve as a tab page.
QWidget *page(const QString &name, QWidget *content)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return w;
}

// Same wrapper without a name; these are the widgets handed to MainLayout, which re-parents them.
QWidget *area(QWidget *content)
{
    auto *w = new QWidget;
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return w;
}

} // namespace

// The initialiser order follows the member order in the header: m_context is given references to
// m_tree, m_actions and m_notice, which are declared, and so built, before it.
MainWindow::MainWindow(TdmData *data, QWidget *parent)
    : QMainWindow(parent)
    , m_data(data)
    , m_tree(std::make_unique<TFolderTree>())
    , m_prompt(std::make_unique<DialogPasswordPrompt>(this))
    , m_actions(new ActionTable(this))
    , m_notice(new DocumentNotice(this))
    , m_context(new PanelContext(data, *m_tree, *m_actions, *m_notice, this))
    , m_exitTimer(new QTimer(this))
    , m_dailyReload(new QTimer(this))
    , m_autoDown(new QTimer(this))
{
    setObjectName(QStringLiteral("frmMain"));
    // The panels may still ask their context while the window's children are deleted: it goes
    // last, once they are all gone.
    connect(this, &QObject::destroyed, [context = m_context] { delete context; });
    setWindowTitle(QStringLiteral("Kestrum []"));
    setWindowIcon(Icons::application());
    m_dailyReload->setObjectName(QStringLiteral("tmDailyReload"));
    m_autoDown->setObjectName(QStringLiteral("tmAutoDown"));
    // Without a data module there is no session, so prepare() returns at once and the window stays
    // an empty frame.
    if (m_data) {
        m_session = std::make_unique<TCabinetSession>(*m_data, *m_tree);
        m_data->setPasswordPrompt(m_prompt.get());
    }

    // Menus come first so the context holds them before any panel is built; buildAreas creates
    // m_pane, so the pane's own menus can only be built after it.
    buildMenus();
    buildAreas();
    registerWindowCommands();
    registerHelpCommands(*m_context);
    m_cabinetCommands = new CabinetCommands(*this);
    m_pane->buildMenus();

    // The design size, centred; a stored geometry replaces it when the layout is restored.
    resize(742, 521);
    // Centres the window: the screen's centre minus the window's centre gives the top-left corner.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto *status = statusBar();
    status->setObjectName(QStringLiteral("stbMain"));
    // Four labels: panel 0 (stretch 1) takes messages, 1 the folder's child count, 2 the document
    // count, 3 the run status from the context. Their names stbMain_0 to stbMain_3 come from the
    // list size before each append.
    for (int width : {300, 100, 100, 100}) {
        auto *label = new QLabel;
        label->setObjectName(QStringLiteral("stbMain_%1").arg(m_statusPanels.size()));
        LanguageWalker::markAsData(label);
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(width);
        status->addWidget(label, m_statusPanels.isEmpty() ? 1 : 0);
        m_statusPanels.append(label);
    }
    if (m_data) {
        auto *indexing = new IndexProgress(*m_data, status);
        status->addPermanentWidget(indexing);
        // The indexing progress is reset whenever a cabinet closes.
        connect(this, &MainWindow::cabinetClosed, indexing, &IndexProgress::reset);
    }
    // The status bar is recomputed each time the action table reports an update, which is what
    // ends a held message.
    connect(m_actions, &ActionTable::updated, this, &MainWindow::updateStatusBar);
    connect(m_context, &PanelContext::runStatusShown, m_statusPanels[3], &QLabel::setText);

    // A close request is refused once and repeated 100 ms later, so work queued by the first
    // request (pending edits, running notices) finishes before the window goes.
    m_exitTimer->setInterval(100);
    m_exitTimer->setSingleShot(true);
    connect(m_exitTimer, &QTimer::timeout, this, [this] {
        // Set before close() so the repeated request passes closeEvent instead of restarting the
        // timer.
        m_closePermitted = true;
        close();
    });
    connect(m_dailyReload, &QTimer::timeout, this, &MainWindow::dailyReloadDue);
    connect(m_autoDown, &QTimer::timeout, this, [this] {
        // Stopped while the run goes; it is started again, at the configured interval, when
        // the run has ended and automatic download is on.
        m_autoDown->stop();
        Q_EMIT autoDownloadDue();
    });

    // The native handle is registered only when the global object exists; the destructor clears it
    // the same way.
    if (TGlobal::exists())
        TGlobal::instance().setMainWindowHandle(winId());
}

MainWindow::~MainWindow()
{
    // Stopped first so a pending timeout cannot call close() on a window being destroyed.
    m_exitTimer->stop();
    if (m_session && cabinetOpen()) {
        // closeCurrentCabinet already catches kestrum::Error; this catch stops anything else from
        // leaving a destructor.
        try {
            // Shutdown keeps the cabinet open for the data module to close; the tree cache and
            // the clean-close mark are written here.
            closeCurrentCabinet();
        } catch (...) {
        }
    }
    // Only a window that read the settings writes them back, so a window that never got that far
    // leaves them as they were.
    if (m_layoutRestored)
        saveLayout();
    // Detaches the prompt before the m_prompt member is destroyed after this body.
    if (m_data)
        m_data->setPasswordPrompt(nullptr);
    if (TGlobal::exists())
        TGlobal::instance().setMainWindowHandle(0);
}

void MainWindow::buildMenus()
{
    // Object name and title of each menu; the object name is the key menu() looks up.
    const QList<QPair<QString, QString>> menus = {
        {QStringLiteral("mnuCabinet"), QStringLiteral(" 文件柜 ")},
        {QStringLiteral("mnuEdit"), QStringLiteral("编辑")},
        {QStringLiteral("mnuView"), QStringLiteral("查看")},
        {QStringLiteral("mnuFolder"), QStringLiteral(" 文件夹 ")},
        {QStringLiteral("mnuDoc"), QStringLiteral("文档")},
        {QStringLiteral("mnuSearch"), QStringLiteral("检索")},
        {QStringLiteral("mnuTool"), QStringLiteral("工具")},
        {QStringLiteral("mnuHelp"), QStringLiteral("帮助")},
    };
    menuBar()->setObjectName(QStringLiteral("mmMain"));
    for (const auto &[name, title] : menus) {
        QMenu *menu = menuBar()->addMenu(title);
        menu->setObjectName(name);
        m_actions->watch(menu);
        m_menus.insert(name, menu);
        m_context->addMenu(menu);
    }
    // Tool bars are kept under their object names for toolBar().
    for (const auto &[name, title] : {QPair<QString, QString>{QStringLiteral("tlbMain"), QStringLiteral("主工具栏")},
                                       QPair<QString, QString>{QStringLiteral("tlbDoc"), QStringLiteral("文档工具栏")}}) {
        QToolBar *bar = addToolBar(title);
        bar->setObjectName(name);
        // Names the show/hide action after the bar, e.g. tlbMainVisible.
        bar->toggleViewAction()->setObjectName(name + QStringLiteral("Visible"));
        m_toolBars.insert(name, bar);
        m_context->addToolBar(bar);
    }
}

void MainWindow::buildAreas()
{
    m_treeTabs = makeTabs(QStringLiteral("pgcTree"));
    m_listTabs = makeTabs(QStringLiteral("pgcList"));
    m_folders = new FolderPanel(*m_context, this);
    m_documents = new DocListPanel(*m_context, this);
    m_pane = new DocumentPane(*m_context);
    m_treeTabs->addTab(page(QStringLiteral("tsFavorite"), m_folders->view()), QStringLiteral("收藏"));
    m_listTabs->addTab(page(QStringLiteral("tsDoc"), m_documents->view()), QStringLiteral("文档"));
    // Folder tabs go in the tree area, list tabs in the list area, the pane on the other side of
    // the browse splitter.
    m_layout = new MainLayout(area(m_treeTabs), area(m_listTabs), m_pane, this);
    setCentralWidget(m_layout->centralWidget());

    connect(m_folders, &FolderPanel::currentFolderChanged, this, &MainWindow::onFolderChanged);
    // The status message is set before the pane starts reading the document.
    connect(m_documents, &DocListPanel::documentToShow, this, [this](int docId) {
        showStatus(lang("MsgReadingDoc"));
        m_pane->showDocument(docId);
    });
    connect(m_pane, &DocumentPane::documentShown, m_documents, &DocListPanel::documentShown);

    // What the panels ask of each other goes through their context.
    m_context->setShownDocument(m_pane);
    m_context->setListSelection(&m_documents->commands());
    // Evaluated on each call, so the context always sees the browse panel's current visibility.
    m_context->setPaneAreaShown([this] { return !m_layout->browsePanel()->isHidden(); });
    connect(this, &MainWindow::cabinetOpened, m_context, &PanelContext::cabinetOpened);
    connect(this, &MainWindow::cabinetClosed, m_context, &PanelContext::cabinetClosed);
    connect(m_context, &PanelContext::statusShown, this, &MainWindow::showStatus);
    connect(m_context, &PanelContext::folderShowRequested, this, [this](int folderId) {
        // Runs through the guarded wrapper rather than letting an error out of the signal handler.
        ui::runGuarded(this, [&] { m_documents->showFolder(folderId); });
    });
    connect(m_context, &PanelContext::paneClearRequested, m_pane, &DocumentPane::showNothing);
    connect(m_context, &PanelContext::listFocusRequested, this, [this] {
        // Index 0 is the document page added above.
        m_listTabs->setCurrentIndex(0);
        m_documents->view()->setFocus();
    });
    connect(m_context, &PanelContext::labelsChanged, this, [this] {
        m_documents->commands().updateLabelCaptions();
        m_documents->commands().active().viewport()->update();
    });
    connect(m_context, &PanelContext::defaultFolderChanged, this,
        [this](int oldId, int newId) { m_folders->model().refreshFolders({oldId, newId}); });
    connect(m_context, &PanelContext::autoDownloadChanged, this, &MainWindow::armAutoDownload);
    connect(m_context, &PanelContext::autoDownloadEnded, this, [this] {
        // The global object may not exist here, so it is checked first; the interval is in
        // minutes, e.g. 30 gives 1,800,000 ms.
        const TGlobal *g = TGlobal::exists() ? &TGlobal::instance() : nullptr;
        // An interval of 0 keeps the timer off.
        if (g && g->useAutoDown && g->autoDownInterval > 0)
            m_autoDown->start(g->autoDownInterval * 60000);
    });
    connect(m_context, &PanelContext::documentStored, m_documents, &DocListPanel::documentStored);
    connect(m_context, &PanelContext::pageInFrontRequested, this, [this](QWidget *page) {
        // The page is searched for in both tab widgets and brought forward only in the one that
        // holds it.
        for (QTabWidget *tabs : {m_listTabs, m_treeTabs}) {
            if (tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
        }
    });
    connect(m_context, &PanelContext::documentShowRequested, m_pane, &DocumentPane::showDocument);
    connect(m_context, &PanelContext::treeFocusRequested, this, [this] {
        QWidget *tree = m_folders->view();
        // Focus is moved only when the tree is on screen.
        if (tree->isVisible())
            tree->setFocus(Qt::OtherFocusReason);
    });
}

QMenu *MainWindow::menu(const QString &name) const
{
    return m_menus.value(name);
}

QToolBar *MainWindow::toolBar(const QString &name) const
{
    return m_toolBars.value(name);
}

bool MainWindow::cabinetOpen() const
{
    return m_context->cabinetOpen();
}

Connection &MainWindow::connection() const
{
    return m_context->connection();
}

QString MainWindow::windowCaption() const
{
    return m_context->windowCaption();
}

TTaskList *MainWindow::taskList() const
{
    return m_context->taskList();
}

void MainWindow::setTaskList(TTaskList *list)
{
    m_context->setTaskList(list);
}

void MainWindow::prepare()
{
    // Runs once, and only with a session; m_prepared is set before any step so a failing call is
    // not retried.
    if (!m_session || m_prepared)
        return;
    m_prepared = true;
    // Steps run in order; the first kestrum::Error is logged and shown, and the steps after it are
    // skipped.
    try {
        loadSkin();
        LanguageWalker::applyToAll();
        m_tray = std::make_unique<TrayIcon>(*m_actions, this);
        connect(m_tray.get(), &TrayIcon::activated, this, [this] { m_actions->trigger(QStringLiteral("cmViewMainForm")); });
        // The program's path is written under the machine key; the default folder is set to 1 only
        // when the user key has none.
        RegistryKey machine(RegistryKey::LocalMachine);
        machine.setText(QStringLiteral("App Name"), QCoreApplication::applicationFilePath());
        machine.setText(QStringLiteral("App Path"), Paths::programDir());
        RegistryKey user;
        if (!user.hasValue(QStringLiteral("Default Folder ID")))
            user.setInteger(QStringLiteral("Default Folder ID"), 1);
        m_pane->showNothing();
        QDir().mkpath(Paths::tempDir());
        // Throws when the cabinet cannot be opened, which skips the layout restore and timers
        // below.
        openCabinetFile(TCabinetSession::ensureCurrentCabinet());
        restoreLayout();
        startTimers();
        m_treeTabs->setCurrentIndex(0);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
        Dialogs::critical(this, windowCaption(), e.message());
    }
    // restoreLayout sets m_layoutRestored first, so this runs only when the failure came before
    // it.
    if (!m_layoutRestored)
        restoreLayout();   // a failed open still gets the user's arrangement back
    m_actions->updateNow();
}

void MainWindow::openCabinetFile(const QString &path)
{
    // A failing open throws here, before the title is changed or cabinetOpened emitted.
    m_session->openCabinetFile(path);
    setWindowTitle(TCabinetSession::caption(path));
    // A cabinet holding triggers another program put there is opened read-only: say so and why,
    // since every write would run them (kestrum-cli triggers --drop-foreign removes them).
    if (m_data && m_data->readOnly()) {
        showStatus(m_data->readOnlyMessage());
        Dialogs::warning(this, windowCaption(), m_data->readOnlyMessage());
    }
    m_folders->selectFirst();
    // Emitted after the first folder is selected; the context and other listeners update then.
    Q_EMIT cabinetOpened();
    m_actions->scheduleUpdate();
}

void MainWindow::createCabinetFile(const QString &path)
{
    m_session->createCabinetFile(path);
}

void MainWindow::closeCurrentCabinet()
{
    // A window without a data module has nothing to close.
    if (!m_session)
        return;
    // The list is emptied and both tab widgets return to their first page before the pane and
    // session let go of the cabinet.
    try {
        m_documents->clear();
        m_listTabs->setCurrentIndex(0);
        m_treeTabs->setCurrentIndex(0);
        // The cabinet's capture tasks and the long operation working on it stop as it closes
        // (the task list and the busy state hear of it from the data module).
        m_pane->forgetCabinet();   // writes back pending edits first
        m_session->closeCurrentCabinet();
    } catch (const Error &e) {
        // An error is shown, but cabinetClosed is still emitted so listeners reset either way.
        Dialogs::critical(this, windowCaption(), e.message());
    }
    Q_EMIT cabinetClosed();
    m_actions->scheduleUpdate();
}

// Clears the pane and loads FOLDERID into the list under a wait cursor; a kestrum::Error is only
// logged, so the cursor is restored and the list page brought forward.
void MainWindow::onFolderChanged(int folderId)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    showStatus(lang("MsgReadingFolder"));
    m_pane->showNothing();
    try {
        m_documents->showFolder(folderId);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
    m_listTabs->setCurrentIndex(0);
    QApplication::restoreOverrideCursor();
}

// Without an open cabinet WORK is dropped without running.
void MainWindow::runGuarded(const std::function<void()> &work)
{
    if (cabinetOpen())
        ui::runGuarded(this, work);
}

// Panel 0 shows TEXT and the hold flag keeps the next status update from replacing it.
void MainWindow::showStatus(const QString &text)
{
    m_statusPanels[0]->setText(text);
    m_statusHeld = true;
}

// Clears the hold so the status update that follows shows the ready message.
void MainWindow::refreshState()
{
    m_statusHeld = false;
    m_actions->updateNow();
}

// A held message survives exactly one call: the first clears the flag, the next writes MsgReady.
void MainWindow::updateStatusBar()
{
    if (m_statusHeld) {
        m_statusHeld = false;   // a command's message stays until the next idle moment
    } else {
        m_statusPanels[0]->setText(lang("MsgReady"));
    }
    // Folder id 0 means no current folder; panel 1 then keeps its old text.
    if (const int folderId = m_folders->currentFolderId()) {
        if (const TFolderNode *node = findFolderNode(m_tree.get(), folderId))
            m_statusPanels[1]->setText(langArg("MsgFolderCount", {static_cast<int>(node->children().size())}));
    }
    // The list in front: the search results while their page is shown.
    m_statusPanels[2]->setText(langArg("MsgDocCount", {m_documents->commands().active().rows().count()}));
}

// Minimises first; with a usable tray icon the window is then hidden so it shows only in the tray.
void MainWindow::minimizeToTray()
{
    showMinimized();
    if (m_tray && m_tray->available())
        hide();
}

void MainWindow::restoreFromTray()
{
    show();
    // Clears only the minimised bit, so a maximised window comes back maximised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void MainWindow::setCommand(const QString &actionName, std::function<void()> run)
{
    m_context->setCommand(actionName, std::move(run));
}

void MainWindow::receiveLink(const QString &address, const QString &title)
{
    // Older tools read the hand-over from the registry, so it is kept there as well; only a link
    // that will be captured, as anything else would hand a local program's pick to them.
    if (isWebUrl(address)) {
        RegistryKey user;
        user.setText(QStringLiteral("Download URL"), address.trimmed());
        user.setText(QStringLiteral("Download Title"), title);
    }
    Q_EMIT linkReceived(address, title);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // First request: ignored, and the exit timer repeats it after 100 ms.
    if (!m_closePermitted) {
        event->ignore();
        m_exitTimer->start();
        return;
    }
    QMainWindow::closeEvent(event);
    // The main window is the program. Qt ends the event loop only when the last visible window
    // closes: a window hidden in the tray or behind the start-up picture would leave the program
    // running with nothing on screen. The settings and layout are written as exec() returns.
    if (event->isAccepted())
        QCoreApplication::exit(0);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Minimised, the window lives in the tray when there is one.
        if (isMinimized() && m_tray && m_tray->available())
            QTimer::singleShot(0, this, &QWidget::hide);
        // Minimise and restore change which actions apply, so their rules are re-run.
        m_actions->scheduleUpdate();
    }
}

// Both intervals are minutes: a daily reload time of 60 starts a 3,600,000 ms timer.
void MainWindow::startTimers()
{
    if (!TGlobal::exists())
        return;
    const TGlobal &g = TGlobal::instance();
    // An interval of 0 (or less) switches a timer off; a QTimer at 0 would fire on every pass
    // of the event loop.
    if (g.dailyReloadTime > 0) {
        m_dailyReload->start(g.dailyReloadTime * 60000);
    }
    // With download on start the first run comes after one second; its handler stops the timer and
    // autoDownloadEnded arms the regular interval.
    if (g.autoDownOnStart)
        m_autoDown->start(1000);
    else
        armAutoDownload();
}

// Starts or restarts the timer at the configured interval, or stops it when download is off or the
// interval is 0 or less.
void MainWindow::armAutoDownload()
{
    const TGlobal &g = TGlobal::instance();
    if (g.useAutoDown && g.autoDownInterval > 0)
        m_autoDown->start(g.autoDownInterval * 60000);
    else
        m_autoDown->stop();
}

// Applies the configured .qss style sheet to the whole application; a missing global object leaves
// the current style as it is.
void MainWindow::loadSkin()
{
    if (!TGlobal::exists())
        return;
    const QString file = TGlobal::instance().skinFile;
    QFile qss(file);
    // The shipped default names a skin that may not exist: no file means no skin.
    if (!file.endsWith(QLatin1String(".qss"), Qt::CaseInsensitive) || !qss.open(QIODevice::ReadOnly)) {
        // An empty style sheet removes any skin applied earlier.
        qApp->setStyleSheet(QString());
        return;
    }
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
}

void MainWindow::restoreLayout()
{
    // Set before reading, so the settings are written back on destruction even if a step below
    // throws.
    m_layoutRestored = true;
    // Without the global object the default settings path is read.
    const IniFile ini = IniFile::load(TGlobal::exists() ? TGlobal::instance().settingsFile() : Paths::settingsFile());
    m_layout->restore(ini);
    restoreGeometryFrom(ini);
    m_documents->restoreState(ini);
    // Default family and size when the keys are absent; a blank family or a size of 0 or less
    // leaves that part of the text page's font unchanged.
    m_textFontName = ini.value(kMainUI, QStringLiteral("TextFontName"), QStringLiteral("MS Sans Serif"));
    m_textFontSize = ini.intValue(kMainUI, QStringLiteral("TextFontSize"), 9);
    QFont font = m_pane->textPage()->font();
    if (!m_textFontName.trimmed().isEmpty())
        font.setFamily(m_textFontName);
    if (m_textFontSize > 0)
        font.setPointSize(m_textFontSize);
    m_pane->textPage()->setFont(font);
}

// Loads the existing file first so other sections and keys survive; only this window's keys are
// replaced. A failed write is logged, not shown.
void MainWindow::saveLayout()
{
    if (!TGlobal::exists())
        return;
    const QString path = TGlobal::instance().settingsFile();
    IniFile ini = IniFile::load(path);
    saveGeometryTo(ini);
    m_documents->saveState(ini);
    ini.setValue(kMainUI, QStringLiteral("TextFontName"), m_textFontName);
    ini.setInt(kMainUI, QStringLiteral("TextFontSize"), m_textFontSize);
    m_layout->save(ini);
    if (!ini.save(path))
        DebugLog::writeLineNoThrow(QStringLiteral("The window layout could not be written to %1").arg(path));
}

// MainFormState as written by saveGeometryTo: 0 normal, 1 minimised or hidden, 2 maximised. The
// stored rectangle is applied only in state 0 and only when a width was saved.
void MainWindow::restoreGeometryFrom(const IniFile &ini)
{
    const int state = ini.intValue(kMainUI, QStringLiteral("MainFormState"), 0);
    if (state == 0 && ini.contains(kMainUI, QStringLiteral("MainFormWidth"))) {
        QRect r(ini.intValue(kMainUI, QStringLiteral("MainFormLeft"), x()), ini.intValue(kMainUI, QStringLiteral("MainFormTop"), y()),
                ini.intValue(kMainUI, QStringLiteral("MainFormWidth"), width()),
                ini.intValue(kMainUI, QStringLiteral("MainFormHeight"), height()));
        // A window saved on a screen that is gone comes back on one that is there.
        if (QScreen *screen = QGuiApplication::screenAt(r.center()) ? QGuiApplication::screenAt(r.center()) : QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            // Clamped to the screen, then to a minimum: 3000×2000 on a 1920×1040 area becomes
            // 1920×1040; 100×100 becomes 200×150.
            r.setSize(r.size().boundedTo(avail.size()).expandedTo(QSize(200, 150)));
            if (!avail.contains(r.center()))
                r.moveCenter(avail.center());
        }
        setGeometry(r);
    }
    if (state == 2)
        setWindowState(Qt::WindowMaximized);
    // Deferred to the event loop, after the window's setup has finished.
    if (state == 1 || ini.intValue(kMainUI, QStringLiteral("AppMin"), 0) != 0)
        QTimer::singleShot(0, this, &MainWindow::minimizeToTray);
}

void MainWindow::saveGeometryTo(IniFile &ini) const
{
    // A window hidden in the tray counts as minimised, state 1.
    const int state = isMinimized() || isHidden() ? 1 : isMaximized() ? 2 : 0;
    ini.setInt(kMainUI, QStringLiteral("MainFormState"), state);
    ini.setInt(kMainUI, QStringLiteral("AppMin"), isMinimized() ? 1 : 0);
    // Maximised or minimised, the last normal geometry stays the one to restore to.
    const QRect r = state == 0 ? geometry() : normalGeometry();
    // An empty normal geometry leaves the stored position keys as they were.
    if (r.isValid()) {
        ini.setInt(kMainUI, QStringLiteral("MainFormLeft"), r.left());
        ini.setInt(kMainUI, QStringLiteral("MainFormTop"), r.top());
        ini.setInt(kMainUI, QStringLiteral("MainFormWidth"), r.width());
        ini.setInt(kMainUI, QStringLiteral("MainFormHeight"), r.height());
    }
}

} // namespace kestrum::ui
