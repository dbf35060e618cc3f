/*
 * Runs searches and saved-search operations synchronously on the caller's connection through one
 * TISSEARCH engine. The engine's found callback appends each document's row to the list model.
 * runTimed wraps every run in a busy scope, clears the list and returns timing and counts. The
 * tree operations first require that no long operation runs.
 */
#include "SearchPanel.h"

#include "SearchHistory.h"
#include "core/LongWork.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QElapsedTimer>

namespace kestrum {

TSearchPanel::TSearchPanel(Connection &connection, TDocListModel &list)
    : m_connection(connection), m_list(list), m_engine(connection)
{
    // A document whose row cannot be read is not appended to the list.
    m_engine.setOnFound([this](int docId) {
        TDocItemData item;
        if (DocFunctions::readItemOf(m_connection, docId, &item))
            m_list.append(item);
    });
}

template <typename Run>
TSearchPanel::TRunReport TSearchPanel::runTimed(Run run)
{
    // The busy scope marks a search as the running long operation until this function returns, and
    // its cancel flag is the one the engine checks.
    TBusyScope busy(LongWork::Search, m_connection.path());
    TSearchControl control;
    control.progress = m_progress;
    control.cancel = busy.cancelFlag();
    // The list is cleared only after the busy scope exists, so a run refused for being busy leaves
    // the shown rows as they were.
    m_list.clear();
    QElapsedTimer timer;
    timer.start();
    run(control);
    TRunReport report;
    report.elapsedMs = timer.elapsed();
    // The count comes from the engine's results, not from the rows added to the list.
    report.found = int(m_engine.results().size());
    report.stopped = m_engine.wasStopped();
    return report;
}

TSearchPanel::TRunReport TSearchPanel::runStandard(const TSearchForm &form)
{
    return runTimed([&](const TSearchControl &c) { m_engine.runNewSearch(0, form, c); });
}

TSearchPanel::TRunReport TSearchPanel::runAdvanced(const TSearchForm &form)
{
    // If recording the history throws, no run starts.
    SearchHistory::addHistory(form.advWords);
    return runTimed([&](const TSearchControl &c) { m_engine.runNewSearch(1, form, c); });
}

TSearchPanel::TRunReport TSearchPanel::rerun()
{
    // Returns a zeroed report: elapsed 0, found 0, not stopped.
    if (m_engine.currentSearch() <= 0)
        return {};
    return runTimed([&](const TSearchControl &c) { m_engine.runSavedSearch(m_engine.currentSearch(), c); });
}

void TSearchPanel::stop()
{
    // A stop is requested only when the running long operation is a search, so another kind of
    // long operation is not stopped from here.
    if (m_engine.isBusy() && TBusyState::instance().current() == LongWork::Search)
        TBusyState::instance().requestStop();
}

bool TSearchPanel::treeAvailable()
{
    return !TBusyState::instance().isBusy();
}

bool TSearchPanel::renameSearch(int sid, const QString &name)
{
    TBusyState::instance().requireIdle();
    return store().renameSearch(sid, name);
}

std::vector<int> TSearchPanel::deleteSearch(int sid)
{
    TBusyState::instance().requireIdle();
    return store().deleteSearchNode(sid);
}

int TSearchPanel::importSearch(const QString &fileName)
{
    TBusyState::instance().requireIdle();
    return store().importSearch(fileName);
}

int TSearchPanel::saveResults(const QString &name)
{
    const QString trimmed = name.trimmed();
    // Blank names return before the busy check, so they give 0 even while another operation runs.
    if (trimmed.isEmpty())
        return 0;
    TBusyState::instance().requireIdle();
    return store().saveWorkingSearch(trimmed);
}

qint64 TSearchPanel::selectSavedSearch(int sid)
{
    TBusyState::instance().requireIdle();
    QElapsedTimer timer;
    timer.start();
    DocFunctions::fillListFromIds(m_connection, m_list, store().getResultList(sid));
    // The search becomes current only after its result list has been shown; when filling throws,
    // the previous current search stays.
    m_engine.setCurrentSearch(sid);
    return timer.elapsed();
}

void TSearchPanel::editCurrentSearch(TSearchForm &form) const
{
    editSearch(form, m_engine.storeConst().commands(m_engine.currentSearch()));
}

} // namespace kestrum
