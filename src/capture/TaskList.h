#pragma once
// All capture tasks of the program run, in order of creation, and the timer that starts them:
// at most one waiting task per tick (the one added last), and only while fewer fetches run than
// TaskAmount. Each tick also cuts fetches that have run longer than Timeout seconds, and starts
// nothing while the cabinet file is being rewritten (compaction, password change). Each task is
// bound to the cabinet it was created for: when that cabinet closes, its tasks are stopped and
// removed before the connection goes (TBusyState::cabinetClosing). The fetches of all its tasks
// share one pool of FetchThreads worker threads.

#include "capture/fetch/FetchPool.h"
#include "StatementCache.h"
#include "RenderClient.h"
#include "StoreBatch.h"

#include <QList>
#include <QObject>
#include <QTimer>

namespace kestrum {

class TDownloadTask;

class TTaskList : public QObject
{
    Q_OBJECT
public:
    // Starts the timer (TasksInterval ms) and runs one tick at once.
    explicit TTaskList(QObject *parent = nullptr);
    ~TTaskList() override;

    // The list owns its tasks; a task joins it from its constructor.
    void append(TDownloadTask *task);
    // Stops the task and frees it; taskRemoved follows.
    void removeTask(TDownloadTask *task);
    // Stops and removes every task bound to the cabinet file PATH.
    void removeTasksOf(const QString &path);
    const QList<TDownloadTask *> &tasks() const { return m_tasks; }
    int runningFetches() const;
    int unfinishedCount() const;   // tasks waiting or downloading
    // Whether some task is downloading now (a waiting task is not).
    bool isDownloading() const;
    TFetchPool &pool() { return m_pool; }
    TStoreBatch &storeBatch() { return m_batch; }
    TStatementCache &statements() { return m_statements; }
    // The page renderer of the list's captures as shown: one helper process for the run.
    TRenderClient &renderer() { return m_renderer; }

    // For a run that wants to go as fast as the network allows (kestrum-cli): JOBS fetches at
    // once, and waiting tasks start as soon as fetches end instead of one a tick; what the tasks
    // store is committed in batches (TStoreBatch), so the list must be the connection's only
    // writer while it runs. Lasts for this list only; the settings stay as they are.
    void setPace(int jobs);
    // One round: cut fetches past the time-out, then start the latest waiting task if the
    // fetch limit allows.
    void check();

Q_SIGNALS:
    void taskAdded(kestrum::TDownloadTask *task);
    // After the task was freed: forget everything kept under its id.
    void taskRemoved(quint64 taskId);
    // The last waiting or downloading task has ended (done, failed or stopped).
    void allFinished();

private:
    void tick();
    // Starts LATEST, or in a paced list the latest waiting tasks, while fewer than LIMIT fetches run.
    void startTasks(TDownloadTask *latest, int limit);
    void taskStateChanged();
    void fetchEnded();

    QTimer m_timer;
    TFetchPool m_pool;   // goes after the tasks, whose fetches it runs
    TStoreBatch m_batch;
    TStatementCache m_statements;   // shared by the tasks' store steps
    TRenderClient m_renderer;
    QList<TDownloadTask *> m_tasks;
    bool m_hadUnfinished = false;
    int m_jobs = 0;   // 0: the settings decide, one task a tick
    bool m_checkQueued = false;
};

} // namespace kestrum
