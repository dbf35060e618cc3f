#include "SearchPanel.h"

#include "SearchHistory.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QElapsedTimer>

namespace kestrum {

TSearchPanel::TSearchPanel(Connection &connection, TDocListModel &list)
    : m_connection(connection), m_list(list), m_engine(connection)
{
    m_engine.setOnFound([this](int docId) {
        TDocItemData item;
        if (DocFunctions::readItemOf(m_connection, docId, &item))
            m_list.append(item);
    });
}

template <typename Run>
TSearchPanel::TRunReport TSearchPanel::runTimed(Run run)
{
    m_list.clear();
    QElapsedTimer timer;
    timer.start();
    run();
    TRunReport report;
    report.elapsedMs = timer.elapsed();
    report.found = int(m_engine.results().size());
    report.stopped = m_engine.wasStopped();
    return report;
}

TSearchPanel::TRunReport TSearchPanel::runStandard(const TSearchForm &form)
{
    return runTimed([&] { m_engine.runNewSearch(0, form); });
}

TSearchPanel::TRunReport TSearchPanel::runAdvanced(const TSearchForm &form)
{
    SearchHistory::addHistory(form.advWords);
    return runTimed([&] { m_engine.runNewSearch(1, form); });
}

TSearchPanel::TRunReport TSearchPanel::rerun()
{
    if (m_engine.currentSearch() <= 0)
        return {};
    return runTimed([&] { m_engine.runSavedSearch(m_engine.currentSearch()); });
}

int TSearchPanel::saveResults(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return 0;
    return store().saveWorkingSearch(trimmed);
}

qint64 TSearchPanel::selectSavedSearch(int sid)
{
    QElapsedTimer timer;
    timer.start();
    DocFunctions::fillListFromIds(m_connection, m_list, store().getResultList(sid));
    m_engine.setCurrentSearch(sid);
    return timer.elapsed();
}

void TSearchPanel::editCurrentSearch(TSearchForm &form) const
{
    editSearch(form, m_engine.storeConst().commands(m_engine.currentSearch()));
}

} // namespace kestrum
