/*
 * Ties the search page, the search dialog, the saved-search tree and a TSearchJob together, and
 * registers the cmSrh* commands that drive them. Every new search goes through runNew, which fills
 * a TSearchForm from the page or from the dialog, and then startJob, which clears the result list
 * and starts the job. Rows arrive through found, and each run closes in onFinished. Three members
 * carry state between these steps: m_typedRun marks a run started by a typing pause,
 * m_standardPending asks onFinished to start a fresh standard search, and m_pendingChoice holds a
 * tree node to load once the job has stopped. A cabinet opening or closing stops the job, clears
 * the results and reloads or clears the tree.
 */
#include "SearchWindows.h"

#include "SavedSearchTree.h"
#include "SearchDialog.h"
#include "SearchPage.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/PanelContext.h"
#include "common/WindowText.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/LongWork.h"
#include "list/DocListView.h"
#include "search/SearchHistory.h"
#include "search/SearchPanel.h"
#include "search/SearchTreeModel.h"
#include "store/Connection.h"
#include "store/DocListModel.h"
#include "store/dmData.h"

#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

QString searchFileFilter()
{
    return Dialogs::qtFilter(TLanguage::instance().searchFileFilter());
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

// m_panel writes into the page's result model, m_treeModel reads m_panel's store, and m_tree shows
// m_treeModel, so each of these is built from the one before it.
SearchWindows::SearchWindows(PanelContext &context, QWidget *parent)
    : QObject(parent)
    , m_context(context)
    , m_page(new SearchPage(context))
    , m_panel(std::make_unique<TSearchPanel>(context.data()->connection(), m_page->results()))
    , m_treeModel(new TSearchTreeModel(m_panel->store(), this))
    , m_tree(new SavedSearchTree(*m_treeModel))
    , m_treePage(new QWidget)
    // A window of its own (frmSearch) over the main window: no task-bar entry of its own.
    , m_dialog(new SearchDialog(context.folderTree(), parent))
    , m_job(new TSearchJob(this))
{
    m_treePage->setObjectName(QStringLiteral("tsSearchCmd"));
    auto *treeLayout = new QVBoxLayout(m_treePage);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(m_tree);

    registerActions();
    connectWordTwins();

    connect(m_job, &TSearchJob::found, this, [this](const QList<TDocItemData> &rows) {
        // Rows of a cabinet closed meanwhile belong nowhere.
        if (!m_context.cabinetOpen() || m_context.connection().path() != m_job->cabinet())
            return;
        // Each batch is appended as it comes, so results show while the job is still running.
        m_page->results().appendRows(std::vector<TDocItemData>(rows.begin(), rows.end()));
    });
    connect(m_job, &TSearchJob::finished, this, &SearchWindows::onFinished);

    connect(m_page, &SearchPage::startRequested, this, [this] {
        // Enter during a run started by typing searches the words now in the box at once.
        if (m_job->isRunning() && m_typedRun) {
            m_typedRun = false;
            // The stop leads to onFinished, which sees m_standardPending and starts a standard
            // search with the words then in the box. m_typedRun is cleared first, so that new run
            // moves the focus to the stop button.
            m_standardPending = true;
            m_job->stop();
            return;
        }
        // Otherwise the start runs as the cmSrhStandant command, the same path the menu takes.
        m_context.actions().trigger(QStringLiteral("cmSrhStandant"));
    });
    connect(m_page, &SearchPage::typingPaused, this, &SearchWindows::runTyped);
    connect(m_page, &SearchPage::stopRequested, this, &SearchWindows::stop);
    connect(m_page, &SearchPage::saveRequested, this, [this] { m_context.actions().trigger(QStringLiteral("cmSrhSave")); });
    connect(m_page, &SearchPage::dialogRequested, this, &SearchWindows::openDialog);
    connect(m_dialog, &SearchDialog::standardRequested, this, [this] {
        // The dialog's words, not the ones that stood in the main window before.
        m_page->setIncludeWords(m_dialog->form().stdWords);
        m_page->setExcludeWords(m_dialog->form().stdExcludeWords);
        m_page->setContentToo(m_dialog->form().stdContent);
        m_context.actions().trigger(QStringLiteral("cmSrhStandant"));
    });
    connect(m_dialog, &SearchDialog::advancedRequested, this, [this] { m_context.actions().trigger(QStringLiteral("cmSrhAdvanced")); });

    connect(m_tree, &SavedSearchTree::searchChosen, this, &SearchWindows::loadSearch);
    connect(m_tree, &SavedSearchTree::clickedWhileBusy, this, &SearchWindows::chooseWhileBusy);
    auto *menu = new QMenu(m_tree);
    menu->setObjectName(QStringLiteral("mnSearch"));
    m_context.actions().fill(menu, {QStringLiteral("cmSrhResearch"), QStringLiteral("cmSrhEdit"), QStringLiteral("cmSrhRename"),
                                 QStringLiteral("cmSrhDelete"), QString(), QStringLiteral("cmSrhImport"),
                                 QStringLiteral("cmSrhExport")});
    connect(m_tree, &SavedSearchTree::menuRequested, menu, [menu](const QPoint &pos) { menu->popup(pos); });
    // Commands that depend on the focused node or on the busy state are re-evaluated whenever
    // either of these changes.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, &m_context.actions(), &ActionTable::scheduleUpdate);
    connect(&TBusyState::instance(), &TBusyState::changed, &m_context.actions(), &ActionTable::scheduleUpdate);

    connect(&context, &PanelContext::cabinetOpened, this, &SearchWindows::cabinetChanged);
    connect(&context, &PanelContext::cabinetClosed, this, &SearchWindows::cabinetChanged);
    // cabinetChanged otherwise runs only on the signals, so a cabinet that is already open is
    // loaded here.
    if (context.cabinetOpen())
        cabinetChanged();
}

SearchWindows::~SearchWindows()
{
    // m_dialog has the same parent widget as this object; it is deleted here so that it does not
    // outlive this object until that parent goes.
    delete m_dialog;
}

bool SearchWindows::isRunning() const
{
    return m_job->isRunning();
}

void SearchWindows::registerActions()
{
    // idle means a cabinet is open and no long work runs; canRerun also asks the panel;
    // nodeFocused adds a positive focused tree node to idle. run turns a member function pointer
    // into a callback.
    auto idle = [this] { return m_context.cabinetOpen() && !TBusyState::instance().isBusy(); };
    auto canRerun = [this] { return m_context.cabinetOpen() && m_panel->canRerun(); };
    auto nodeFocused = [this, idle] { return idle() && m_tree->focusedSearch() > 0; };
    auto run = [this](auto method) { return [this, method] { (this->*method)(); }; };
    m_context.actions().add({
        {.name = QStringLiteral("cmSrhStandant"), .caption = QStringLiteral("开始搜索"), .hint = QStringLiteral("执行一般查询"),
         .run = [this] { runNew(TSearchJob::Kind::Standard); }, .enabled = idle},
        {.name = QStringLiteral("cmSrhAdvanced"), .caption = QStringLiteral("开始搜索"), .hint = QStringLiteral("执行高级查找"),
         .run = [this] { runNew(TSearchJob::Kind::Advanced); }, .enabled = idle},
        {.name = QStringLiteral("cmSrhSave"), .caption = QStringLiteral("保存结果"), .run = run(&SearchWindows::saveResults),
         .enabled = idle},
        {.name = QStringLiteral("cmSrhResearch"), .caption = QStringLiteral("重新执行查询"), .run = run(&SearchWindows::rerun),
         .enabled = canRerun},
        {.name = QStringLiteral("cmSrhEdit"), .caption = QStringLiteral("编辑查询条件"), .run = run(&SearchWindows::editCurrent),
         .enabled = canRerun},
        {.name = QStringLiteral("cmSrhRename"), .caption = QStringLiteral("重命名"), .run = [this] { m_tree->startRename(); },
         .enabled = nodeFocused},
        {.name = QStringLiteral("cmSrhDelete"), .caption = QStringLiteral("删除查询"), .run = run(&SearchWindows::deleteFocused),
         .enabled = nodeFocused},
        {.name = QStringLiteral("cmSrhImport"), .caption = QStringLiteral("导入..."), .run = run(&SearchWindows::importSearch),
         .enabled = idle},
        {.name = QStringLiteral("cmSrhExport"), .caption = QStringLiteral("导出..."), .run = run(&SearchWindows::exportFocused),
         .enabled = nodeFocused},
        {.name = QStringLiteral("cmSrhDialog"), .caption = QStringLiteral("高级检索..."), .hint = QStringLiteral("打开文档搜索窗口"),
         .shortcut = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), .icon = QStringLiteral("edit-find"),
         .run = run(&SearchWindows::openDialog), .enabled = [this] { return m_context.cabinetOpen(); }},
        {.name = QStringLiteral("cmSrhStop"), .caption = QStringLiteral("停止"), .hint = QStringLiteral("停止检索"),
         .run = run(&SearchWindows::stop), .enabled = [this] { return m_job->isRunning(); }},
    });
    m_context.actions().fill(m_context.menu(QStringLiteral("mnuSearch")),
                          {QStringLiteral("cmSrhDialog"), QStringLiteral("cmSrhStop"), QString(), QStringLiteral("cmSrhSave"),
                           QStringLiteral("cmSrhResearch"), QStringLiteral("cmSrhEdit"), QString(),
                           QStringLiteral("cmSrhImport"), QStringLiteral("cmSrhExport")});
}

void SearchWindows::connectWordTwins()
{
    // Only finished edits cross between the twins, in both directions. The setters write the text
    // without emitting textEdited or editingFinished, so a mirrored text neither starts a typed
    // search nor comes back.
    connect(m_page, &SearchPage::includeWordsEdited, m_dialog, &SearchDialog::setIncludeWords);
    connect(m_page, &SearchPage::excludeWordsEdited, m_dialog, &SearchDialog::setExcludeWords);
    connect(m_dialog, &SearchDialog::includeWordsEdited, m_page, &SearchPage::setIncludeWords);
    connect(m_dialog, &SearchDialog::excludeWordsEdited, m_page, &SearchPage::setExcludeWords);
}

void SearchWindows::guarded(const std::function<void()> &work)
{
    m_context.runGuarded(work);
}

void SearchWindows::setStatus3(const QString &text)
{
    m_context.showRunStatus(text);
}

void SearchWindows::runNew(TSearchJob::Kind kind)
{
    TSearchForm form;
    // A standard search reads only the page's three fields into an otherwise default form. An
    // advanced search takes the whole dialog form and records its words in the history first.
    if (kind == TSearchJob::Kind::Standard) {
        form.stdWords = m_page->includeWords();
        form.stdExcludeWords = m_page->excludeWords();
        form.stdContent = m_page->contentToo();
    } else {
        form = m_dialog->form();
        try {
            SearchHistory::addHistory(form.advWords);
        } catch (const Error &e) {
            // A history that cannot be written must not cost the search.
            DebugLog::writeLineNoThrow(e.message());
        }
    }
    // A visible dialog is closed as accepted before the run starts.
    if (m_dialog->isVisible())
        m_dialog->done(QDialog::Accepted);
    startJob(kind, form, 0);
}

void SearchWindows::runTyped()
{
    if (!m_context.cabinetOpen())
        return;
    // A keystroke stops the run in flight; the words are searched once it has ended. Another
    // kind of long work (an import, a search of the dialog) is left alone.
    if (m_job->isRunning()) {
        // Only a run started by typing is stopped and queued again; any other running job is left
        // to finish.
        if (m_typedRun) {
            m_standardPending = true;
            m_job->stop();
        }
        return;
    }
    // Blank words start nothing: "  " trims to empty.
    if (TBusyState::instance().isBusy() || m_page->includeWords().trimmed().isEmpty())
        return;
    // Set before runNew, so that startJob leaves the keyboard in the words box.
    m_typedRun = true;
    runNew(TSearchJob::Kind::Standard);
}

void SearchWindows::rerun()
{
    const int sid = m_panel->engine().currentSearch();
    // With no current search (id 0) nothing runs; a saved run needs only the id, so its form stays
    // empty.
    if (sid > 0)
        startJob(TSearchJob::Kind::Saved, TSearchForm(), sid);
}

void SearchWindows::startJob(TSearchJob::Kind kind, const TSearchForm &form, int sid)
{
    if (!m_context.cabinetOpen())
        return;
    // The page is brought to the front, and the list is cleared and its sort reset before the job
    // starts, so rows from found land in an empty list.
    m_context.requestPageInFront(m_page);
    m_page->list()->resetSort();
    m_page->results().clear();
    try {
        m_job->start(m_context.connection(), kind, form, sid, m_panel->engine().currentSearch());
    } catch (const Error &e) {
        // A failed start clears m_typedRun, so a later run is not taken for a typed one; the
        // buttons are never switched to running.
        m_typedRun = false;
        Dialogs::critical(m_context.dialogParent(), m_context.windowCaption(), e.message());
        return;
    }
    m_page->setRunning(true, !m_typedRun);
    // The words are kept for standard and advanced runs; a saved run keeps none.
    m_searchedWords = kind == TSearchJob::Kind::Standard ? form.stdWords
        : kind == TSearchJob::Kind::Advanced             ? form.advWords
                                                         : QString();
    setStatus3(lang("Str_23"));
    m_context.actions().scheduleUpdate();
}

void SearchWindows::onFinished(const TSearchJob::TOutcome &outcome)
{
    // Buttons and status are reset first, then a pending tree choice is loaded, then a queued
    // standard search is started.
    m_page->setRunning(false);
    setStatus3(QString());
    m_context.showStatus(langArg("Str_24", {outcome.elapsedMs}));
    m_context.actions().scheduleUpdate();
    if (!outcome.error.isEmpty())
        Dialogs::critical(m_context.dialogParent(), m_context.windowCaption(), outcome.error);
    // exchange clears the pending choice, so it is used once, and with no cabinet open it is
    // dropped.
    if (const int sid = std::exchange(m_pendingChoice, 0); sid > 0 && m_context.cabinetOpen())
        m_tree->chooseSearch(sid);
    const bool typed = std::exchange(m_typedRun, false);
    // A queued search keeps whether the stopped run was typed. For example, a typed run is stopped
    // by more typing, typed is true, and the new run again leaves focus in the box. runFinished is
    // then not emitted, because a new run has begun; if the words are now blank, the queued search
    // is dropped and runFinished follows.
    if (std::exchange(m_standardPending, false) && m_context.cabinetOpen() && !m_page->includeWords().trimmed().isEmpty()) {
        m_typedRun = typed;
        runNew(TSearchJob::Kind::Standard);
        return;
    }
    Q_EMIT runFinished();
}

void SearchWindows::stop()
{
    m_job->stop();
}

void SearchWindows::saveResults()
{
    QInputDialog input(m_context.dialogParent());
    input.setObjectName(QStringLiteral("dlgSearchName"));
    input.setWindowTitle(lang("Str_43"));
    input.setLabelText(lang("Str_44"));
    input.setTextValue(QString());
    // The name box starts empty, and a cancel saves nothing.
    if (Dialogs::exec(input) != QDialog::Accepted)
        return;
    guarded([&] {
        // Only a result above 0 reloads the tree, so the new node appears.
        if (m_panel->saveResults(input.textValue()) > 0)
            m_treeModel->reload();
    });
}

void SearchWindows::openDialog()
{
    // The standard fields are copied from the page on each opening, since the twins only meet when
    // an edit finishes; the dialog is shown modeless.
    m_dialog->setIncludeWords(m_page->includeWords());
    m_dialog->setExcludeWords(m_page->excludeWords());
    m_dialog->setStandardContent(m_page->contentToo());
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void SearchWindows::editCurrent()
{
    TSearchForm form;
    bool filled = false;
    guarded([&] {
        m_panel->editCurrentSearch(form);
        // filled is set only once editCurrentSearch has returned, so if it does not complete, the
        // dialog stays closed.
        filled = true;
    });
    if (!filled)
        return;
    m_dialog->setForm(form);
    if (form.page == TSearchForm::StandardPage) {
        m_page->setIncludeWords(form.stdWords);
        m_page->setExcludeWords(form.stdExcludeWords);
        m_page->setContentToo(form.stdContent);
    }
    // A dialog that is open modeless is hidden first, so the exec below shows it again as a modal
    // window.
    if (m_dialog->isVisible())
        m_dialog->hide();
    Dialogs::exec(*m_dialog);
}

void SearchWindows::loadSearch(int sid)
{
    // Non-positive ids, a closed cabinet and a busy state are ignored; a click during a run
    // reaches chooseWhileBusy instead.
    if (sid <= 0 || !m_context.cabinetOpen() || TBusyState::instance().isBusy())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_context.showStatus(lang("Str_45"));
    m_context.requestPageInFront(m_page);
    m_context.actions().trigger(QStringLiteral("cmDocBrowse"));
    m_context.requestPaneCleared();
    m_page->list()->resetSort();
    guarded([&] { setStatus3(langArg("MsgOperatorTime", {m_panel->selectSavedSearch(sid)})); });
    QApplication::restoreOverrideCursor();
    m_context.actions().scheduleUpdate();
}

void SearchWindows::chooseWhileBusy(int sid)
{
    // Two result lists must never mix: the running search stops first, then the node loads.
    if (!m_job->isRunning())
        return;
    // onFinished loads this id into the tree once the job has ended; with no running job the click
    // is dropped.
    m_pendingChoice = sid;
    m_job->stop();
}

void SearchWindows::deleteFocused()
{
    const int sid = m_tree->focusedSearch();
    const QModelIndex index = m_treeModel->indexOfSearch(sid);
    // Both a positive id and a node in the model are needed.
    if (sid <= 0 || !index.isValid())
        return;
    // The searches saved within this one, and their results, would go with it.
    if (m_treeModel->rowCount(index) > 0) {
        const QString text = windowText("frmMain", "MsgSrhDeleteTree",
                                      QStringLiteral("查询“%1”中还保存着其他查询，它们将被一起删除。确定要删除吗？"))
                                 .arg(index.data().toString());
        // Any answer but Yes keeps the search. A search without children is deleted without
        // asking.
        if (Dialogs::question(m_context.dialogParent(), m_context.windowCaption(), text) != QMessageBox::Yes)
            return;
    }
    guarded([&] {
        m_panel->deleteSearch(sid);
        m_treeModel->reload();
    });
}

void SearchWindows::importSearch()
{
    const QString file = Dialogs::openFileName(m_context.dialogParent(), lang("Str_48"), documentsFolder(), searchFileFilter());
    // An empty name means the file dialog was cancelled.
    if (file.isEmpty())
        return;
    guarded([&] {
        m_panel->importSearch(file);
        m_treeModel->reload();
    });
}

void SearchWindows::exportFocused()
{
    const int sid = m_tree->focusedSearch();
    if (sid <= 0)
        return;
    QString file = Dialogs::saveFileName(m_context.dialogParent(), lang("Str_47"), documentsFolder(), searchFileFilter());
    if (file.isEmpty())
        return;
    // A name with no suffix gets ".iss": "mine" becomes "mine.iss", while "mine.txt" keeps its own
    // suffix.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".iss");
    guarded([&] { m_panel->exportSearch(sid, file); });
}

void SearchWindows::cabinetChanged()
{
    // A saved search of one cabinet means nothing in another.
    m_job->stop();
    // A queued tree choice is dropped, since its id belonged to the cabinet that was open before.
    m_pendingChoice = 0;
    m_page->results().clear();
    m_panel->engine().setCurrentSearch(0);
    if (!m_context.cabinetOpen()) {
        m_treeModel->clear();
        return;
    }
    try {
        // A tree that fails to load is left empty and the error is only logged, so it does not
        // leave this method.
        m_treeModel->reload();
    } catch (const Error &e) {
        m_treeModel->clear();
        DebugLog::writeLineNoThrow(e.message());
    }
    m_context.actions().scheduleUpdate();
}

} // namespace kestrum::ui
