#pragma once
// The search commands of the main window as engine operations: run the standard or the advanced
// search, save the working search under a name, re-run and edit the current saved search, select
// a saved search (showing its stored results), rename, delete, import and export. The window
// binds its buttons and dialogs to these; kestrum-cli runs the same operations. A run marks the
// program busy (core/LongWork.h) for its length; the saved-search tree refuses to change while
// any long operation runs.

#include "ISSEARCH.h"
#include "SearchForm.h"
#include "SearchStore.h"

#include <QString>
#include <functional>
#include <vector>

namespace kestrum {

class Connection;
class TDocListModel;

class TSearchPanel
{
public:
    // Results are appended to LIST (lstSearch) one by one as they are found.
    TSearchPanel(Connection &connection, TDocListModel &list);

    TISSEARCH &engine() { return m_engine; }
    TSearchStore &store() { return m_engine.store(); }

    struct TRunReport
    {
        qint64 elapsedMs = 0;
        int found = 0;
        bool stopped = false;
    };

    // Called as the run goes (documents looked at, found): at each find and about every 50 ms.
    void setProgressFunction(std::function<void(const TSearchProgress &)> progress) { m_progress = std::move(progress); }

    // cmSrhStandant and cmSrhAdvanced: the list is emptied and filled as the run finds documents.
    // The advanced run records its search text in the history first. Throws Error when another
    // long operation runs.
    TRunReport runStandard(const TSearchForm &form);
    TRunReport runAdvanced(const TSearchForm &form);
    // cmSrhResearch: the current saved search again; its stored result is replaced. Does nothing
    // (and reports nothing found) when no saved search is current.
    TRunReport rerun();
    // Asks a running search to end (it keeps what it found); nothing when no search runs.
    void stop();

    bool isBusy() const { return m_engine.isBusy(); }
    // Re-run and edit need a current saved search and no long operation in progress.
    bool canRerun() const { return m_engine.currentSearch() > 0 && treeAvailable(); }
    // The saved-search tree takes selections and changes only while no long operation runs; the
    // methods below throw Error otherwise.
    static bool treeAvailable();

    // cmSrhSave: a blank name, or no working search, saves nothing and gives 0.
    int saveResults(const QString &name);

    // Selecting a node of the saved-search tree: the list shows the search's stored result in
    // its order, without the documents deleted since; the search becomes the current one.
    // Returns the time taken.
    qint64 selectSavedSearch(int sid);

    // cmSrhEdit: the form filled from the current saved search (reset first).
    void editCurrentSearch(TSearchForm &form) const;

    bool renameSearch(int sid, const QString &name);
    std::vector<int> deleteSearch(int sid);
    int importSearch(const QString &fileName);
    void exportSearch(int sid, const QString &fileName) { store().exportSearch(sid, fileName); }
    std::vector<TSearchNode> searchTree() const { return m_engine.storeConst().fillSearchTree(); }

private:
    template <typename Run>
    TRunReport runTimed(Run run);

    Connection &m_connection;
    TDocListModel &m_list;
    TISSEARCH m_engine;
    std::function<void(const TSearchProgress &)> m_progress;
};

} // namespace kestrum
