#pragma once
// All capture tasks of the program run, in order of creation, and the timer that starts them:
// at most one waiting task per tick (the one added last), and only while fewer fetches run than
// TaskAmount. Each tick also cuts fetches that have run longer than Timeout seconds.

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
    // Stops the task and frees it.
    void removeTask(TDownloadTask *task);
    const QList<TDownloadTask *> &tasks() const { return m_tasks; }
    int runningFetches() const;
    int unfinishedCount() const;   // tasks waiting or downloading

    // One round: cut fetches past the time-out, then start the latest waiting task if the
    // fetch limit allows.
    void check();

Q_SIGNALS:
    void taskAdded(kestrum::TDownloadTask *task);

private:
    void tick();

    QTimer m_timer;
    QList<TDownloadTask *> m_tasks;
};

} // namespace kestrum
