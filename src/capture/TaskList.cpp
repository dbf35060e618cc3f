#include "TaskList.h"

#include "DownloadTask.h"
#include "core/Clock.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/LongWork.h"

namespace kestrum {

namespace {

struct Limits
{
    int taskAmount = 4;
    int timeout = 180;
    int interval = 200;
    int fetchThreads = 8;
};

// Read at every check, so changed options take effect at once.
Limits limits()
{
    Limits l;
    if (TGlobal::exists()) {
        const TGlobal &g = TGlobal::instance();
        l.taskAmount = g.taskAmount;
        l.timeout = g.timeout;
        l.interval = g.tasksInterval;
        l.fetchThreads = g.fetchThreads;
    }
    return l;
}

// A paced list's store batches: a short wait, and well under the index's short queue, so each
// commit still indexes what it stored.
constexpr int kBatchPages = 64;
constexpr int kBatchMsec = 50;

// A zero or negative interval would spin the event loop; anything from one millisecond up is the
// user's to choose (a bulk run from a script wants the list to keep up with the network).
int tickInterval(int configured)
{
    return std::max(1, configured);
}

} // namespace

TTaskList::TTaskList(QObject *parent)
    : QObject(parent)
    , m_pool(limits().fetchThreads)
{
    m_timer.setInterval(tickInterval(limits().interval));
    connect(&m_timer, &QTimer::timeout, this, &TTaskList::tick);
    // Direct: the tasks must be gone before the data module closes the connection.
    connect(&TBusyState::instance(), &TBusyState::cabinetClosing, this, &TTaskList::removeTasksOf,
            Qt::DirectConnection);
    tick();
}

TTaskList::~TTaskList()
{
    m_timer.stop();
    m_batch.commit();
    m_statements.clear();
    const QList<TDownloadTask *> tasks = m_tasks;
    m_tasks.clear();
    qDeleteAll(tasks);
}

void TTaskList::append(TDownloadTask *task)
{
    if (!task || m_tasks.contains(task))
        return;
    m_tasks.append(task);
    connect(task, &TDownloadTask::stateChanged, this, &TTaskList::taskStateChanged);
    connect(task, &TDownloadTask::fetchEnded, this, &TTaskList::fetchEnded);
    Q_EMIT taskAdded(task);
    taskStateChanged();
}

void TTaskList::removeTask(TDownloadTask *task)
{
    if (!m_tasks.removeOne(task))
        return;
    const quint64 id = task->id();
    task->disconnect(this);
    task->stop();
    delete task;
    Q_EMIT taskRemoved(id);
    taskStateChanged();
}

void TTaskList::removeTasksOf(const QString &path)
{
    m_batch.commitIfOn(path);
    m_statements.clear();
    const QList<TDownloadTask *> tasks = m_tasks;
    for (TDownloadTask *t : tasks) {
        if (t->cabinet() == path)
            removeTask(t);
    }
}

bool TTaskList::isDownloading() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [](const TDownloadTask *t) { return t->state() == TDownloadTask::Downloading; });
}

void TTaskList::taskStateChanged()
{
    const bool unfinished = unfinishedCount() > 0;
    if (m_hadUnfinished && !unfinished)
        Q_EMIT allFinished();
    m_hadUnfinished = unfinished;
}

void TTaskList::setPace(int jobs)
{
    m_jobs = std::max(0, jobs);
    if (m_jobs > 0)
        m_pool.setMaxWorkers(m_jobs);
    m_batch.setLimits(m_jobs > 0 ? kBatchPages : 0, kBatchMsec);
    fetchEnded();
}

// A check right after the event that ended a fetch, once however many ended together.
void TTaskList::fetchEnded()
{
    if (m_jobs <= 0 || m_checkQueued)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_checkQueued = false;
        tick();
    }, Qt::QueuedConnection);
}

int TTaskList::runningFetches() const
{
    int n = 0;
    for (const TDownloadTask *t : m_tasks)
        n += int(t->runningThreads().size());
    return n;
}

int TTaskList::unfinishedCount() const
{
    return int(std::count_if(m_tasks.begin(), m_tasks.end(), [](const TDownloadTask *t) {
        return t->state() == TDownloadTask::Waiting || t->state() == TDownloadTask::Downloading;
    }));
}

void TTaskList::tick()
{
    m_timer.stop();
    try {
        check();
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    } catch (const std::exception &e) {
        DebugLog::writeLineNoThrow(QStringLiteral("TTaskList.Check: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        DebugLog::writeLineNoThrow(QStringLiteral("TTaskList.Check: internal error"));
    }
    m_timer.setInterval(tickInterval(limits().interval));
    m_timer.start();
}

void TTaskList::check()
{
    Limits l = limits();
    if (m_jobs > 0)
        l.taskAmount = l.fetchThreads = m_jobs;
    // Only waiting tasks are started; a stopped one waits for an explicit restart.
    TDownloadTask *candidate = nullptr;
    for (TDownloadTask *t : m_tasks) {
        if (t->state() == TDownloadTask::Waiting)
            candidate = t;
    }
    m_pool.setMaxWorkers(l.fetchThreads);
    const qint64 now = Clock::now();
    for (TDownloadTask *t : m_tasks) {
        for (const auto &thread : t->runningThreads()) {
            const qint64 started = thread->startedAt();
            if (started > 0 && (now - started) / 1000 > l.timeout)
                thread->dropConnection();
        }
    }
    const LongWork busy = TBusyState::instance().current();
    const bool rewriting = busy == LongWork::Compaction || busy == LongWork::PasswordChange;
    if (candidate && !rewriting)
        startTasks(candidate, l.taskAmount);
    // Nothing left to fetch: the tasks waiting for the commit need not wait for its time.
    if (runningFetches() == 0)
        m_batch.commit();
}

void TTaskList::startTasks(TDownloadTask *latest, int limit)
{
    if (m_jobs <= 0) {
        if (runningFetches() < limit)
            latest->start();
        return;
    }
    // Paced by fetches, not ticks: the latest waiting tasks start while there is room. The count
    // is kept as they start: counting anew for every task made each check walk the list squared.
    int running = runningFetches();
    for (qsizetype i = m_tasks.size() - 1; i >= 0 && running < limit; --i) {
        TDownloadTask *t = m_tasks.at(i);
        if (t->state() != TDownloadTask::Waiting)
            continue;
        const auto before = t->runningThreads().size();
        t->start();
        running += int(t->runningThreads().size()) - int(before);
    }
}

} // namespace kestrum
