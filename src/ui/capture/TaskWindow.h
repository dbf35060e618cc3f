#pragma once
// The task window (frmTask): the capture tasks of one view (all, waiting, downloading, done,
// failed), the log of the selected task and a row per fetch of it with its progress, counts in
// the status bar, and the commands add, stop, restart and delete. Modeless, one at a time, freed
// when closed; it holds no task data of its own, only a view of the task list.

#include "core/Notifier.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrum {
class TDownloadTask;
class TTaskList;
}

namespace kestrum::ui {

class ActionTable;
class PanelContext;
class TaskListModel;
class TaskViewFilter;

class TaskWindow : public QWidget
{
    Q_OBJECT
public:
    TaskWindow(PanelContext &context, TTaskList &list, QWidget *parent = nullptr);
    ~TaskWindow() override;

    ActionTable &actions() const { return *m_actions; }
    int view() const;
    void setView(int view);
    // The tasks listed now, in order (tests, and the commands on the selection).
    QList<TDownloadTask *> shownTasks() const;
    QList<TDownloadTask *> selectedTasks() const;
    void selectTask(TDownloadTask *task);
    // The selected task's log lines and fetch rows as shown.
    QStringList logLines() const;
    QStringList fetchRows() const;   // "address\tstatus"
    QStringList statusTexts() const;

private:
    void buildActions();
    void currentChanged();
    void showTask(TDownloadTask *task);
    void addFetchRow(const FetchProgressInfo &info);
    // Notices about the shown task wait for the next batch: a busy task sends many a second.
    void queueFetch(const FetchProgressInfo &info, bool registration);
    void flushShown();
    void updateCounts();

    void addTask();
    void stopTasks();
    void restartTasks();
    void deleteTasks();

    PanelContext &m_context;
    TTaskList &m_list;
    ActionTable *m_actions;
    TaskListModel *m_model;
    TaskViewFilter *m_filter;
    QTreeView *m_tasks;
    QListWidget *m_log;
    QTreeWidget *m_fetches;
    QList<QLabel *> m_counts;
    QTimer *m_countTimer;
    QPointer<TDownloadTask> m_shown;
    quint64 m_shownId = 0;
    QHash<quint64, QTreeWidgetItem *> m_fetchRows;
    struct PendingFetch
    {
        FetchProgressInfo info;
        bool registration;
    };
    QList<PendingFetch> m_pendingFetches;
    QHash<quint64, qsizetype> m_pendingFetchAt;   // fetch -> index in m_pendingFetches
    QStringList m_pendingLog;
    QTimer *m_shownTimer;
};

} // namespace kestrum::ui
