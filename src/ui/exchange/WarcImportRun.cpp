#include "WarcImportRun.h"

#include "capture/TaskList.h"
#include "core/LongWork.h"

namespace kestrum::ui {

namespace {
// Pages captured at once: their fetches are reads of the archive, their stores the window's.
constexpr int kJobs = 4;
} // namespace

WarcImportRun::WarcImportRun(TdmData &data, const QString &file, int folderId, QObject *parent)
    : QObject(parent)
{
    // Before the task list connects its own receiver, so the import lets go of its tasks before
    // the list frees them.
    connect(&TBusyState::instance(), &TBusyState::cabinetClosing, this, &WarcImportRun::abandon, Qt::DirectConnection);
    m_list = std::make_unique<TTaskList>();
    m_list->setPace(kJobs);
    // The window writes on the same connection meanwhile: every store commits by itself.
    m_list->storeBatch().setLimits(0, 0);
    m_import = std::make_unique<TWarcImport>(data, *m_list, file, folderId, kJobs);
    connect(m_import.get(), &TWarcImport::documentStored, this, [this] { Q_EMIT documentStored(++m_stored); });
    connect(m_import.get(), &TWarcImport::finished, this, &WarcImportRun::end);
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (m_busy && m_busy->cancelled())
            stop();
    });
}

WarcImportRun::~WarcImportRun()
{
    m_import.reset(); // before the list that owns its tasks
}

TExchangeCounts WarcImportRun::scan(const TExchangeControl &control)
{
    TExchangeCounts counts;
    qint64 read = 0;
    TExchangeControl own = control;
    own.progress = [&](const TExchangeCounts &c, const QString &message) {
        read = c.docsDone;
        control.show(c, message);
    };
    m_import->scan(own);
    counts.docsDone = counts.docsTotal = int(read);
    counts.cancelled = m_import->report().cancelled;
    m_scanned = !counts.cancelled;
    return counts;
}

void WarcImportRun::start(const QString &cabinet)
{
    m_busy = std::make_unique<TBusyScope>(LongWork::Import, cabinet);
    m_cabinet = cabinet;
    m_running = true;
    m_poll.start();
    m_import->start();
}

void WarcImportRun::stop()
{
    if (m_running && m_import)
        m_import->stop();
}

const TWarcImportReport &WarcImportRun::report() const
{
    return m_import ? m_import->report() : m_abandoned;
}

void WarcImportRun::end()
{
    if (!m_running)
        return;
    m_running = false;
    m_poll.stop();
    m_busy.reset();
    Q_EMIT finished();
}

void WarcImportRun::abandon(const QString &cabinet)
{
    if (!m_running || cabinet != m_cabinet)
        return;
    // The list frees the tasks right after this; the import must not wait for them.
    m_abandoned = m_import->report();
    m_abandoned.cancelled = true;
    m_import.reset();
    m_running = false;
    m_poll.stop();
    m_busy.reset();
    // Told once the cabinet is gone: whoever listens must not read it half closed.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
}

} // namespace kestrum::ui
