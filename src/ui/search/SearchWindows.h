#pragma once
// The search windows of the main window: the page "搜索" with the result list, the saved-search
// tree on the page "检索条件", the search dialog, and the "Search" commands that tie them to the
// engine. Runs go to a worker with a connection of its own (TSearchJob): results come in while
// the window keeps painting, Stop answers at once, and the tree's stored searches wait until the
// run has ended. The main window installs them (main/SideWindows.h): it adds the two pages to its
// tabs and lets the document commands work on the results.

#include "search/SearchJob.h"

#include <QObject>
#include <functional>
#include <memory>

namespace kestrum {
class TSearchPanel;
class TSearchTreeModel;
}

namespace kestrum::ui {

class PanelContext;
class SavedSearchTree;
class SearchDialog;
class SearchPage;

class SearchWindows : public QObject
{
    Q_OBJECT
public:
    // CONTEXT must have a data module; PARENT is the window the search dialog stands over.
    SearchWindows(PanelContext &context, QWidget *parent);
    ~SearchWindows() override;

    SearchPage &page() const { return *m_page; }
    SavedSearchTree &tree() const { return *m_tree; }
    // The page holding the saved-search tree, for the folder area's tabs.
    QWidget *treePage() const { return m_treePage; }
    // The words of the last run, marked in the results shown.
    QString searchedWords() const { return m_searchedWords; }
    SearchDialog &dialog() const { return *m_dialog; }
    TSearchPanel &panel() const { return *m_panel; }
    TSearchJob &job() const { return *m_job; }
    bool isRunning() const;

Q_SIGNALS:
    // A run ended (stopped, failed or done) and the window shows its outcome.
    void runFinished();

private:
    void registerActions();
    void connectWordTwins();
    // Runs WORK; an engine error is shown, not thrown.
    void guarded(const std::function<void()> &work);

    void runNew(TSearchJob::Kind kind);
    // The words box paused after typing: its words are searched, the run in flight stopped first.
    void runTyped();
    void rerun();
    void startJob(TSearchJob::Kind kind, const TSearchForm &form, int sid);
    void onFinished(const TSearchJob::TOutcome &outcome);
    void stop();
    void saveResults();
    void openDialog();
    void editCurrent();
    // Shows SID's stored results and makes it the current saved search.
    void loadSearch(int sid);
    void chooseWhileBusy(int sid);
    void deleteFocused();
    void importSearch();
    void exportFocused();
    void cabinetChanged();
    void setStatus3(const QString &text);

    PanelContext &m_context;
    SearchPage *m_page;
    std::unique_ptr<TSearchPanel> m_panel;
    TSearchTreeModel *m_treeModel;
    SavedSearchTree *m_tree;
    QWidget *m_treePage;
    SearchDialog *m_dialog;
    TSearchJob *m_job;
    int m_pendingChoice = 0;   // a node clicked during a run, loaded once it has stopped
    bool m_standardPending = false;   // a standard search asked for during a run, started once it has stopped
    bool m_typedRun = false;          // the run started from typing: the keyboard stays in the words box
    QString m_searchedWords;          // the words of the last run, marked in the results shown
};

} // namespace kestrum::ui
