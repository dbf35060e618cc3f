#pragma once
// The tasks of the task list as rows (title, address), in list order, kept current from the
// list's and the tasks' signals: a task added gets a row, a task freed (deleted, or removed with
// its cabinet) loses it, a change of state changes the row. Hundreds of tasks change state in
// bursts, so changed rows are announced together, a moment later, in runs of neighbouring rows.
// TaskViewFilter shows the rows of one view of the task window.

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>

class QTimer;

namespace kestrum {
class TDownloadTask;
class TTaskList;
}

namespace kestrum::ui {

class TaskListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { StateRole = Qt::UserRole + 1 };

    explicit TaskListModel(TTaskList &list, QObject *parent = nullptr);

    // How long state changes are gathered before the rows are announced.
    static constexpr int kBatchMs = 100;

    TDownloadTask *taskAt(int row) const;
    int rowOf(const TDownloadTask *task) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;

    // Announces the rows changed since the last time now (after the user's own commands, so
    // the view follows them at once).
    void flush();

Q_SIGNALS:
    // Tasks changed state (after their rows were announced).
    void statesChanged();

private:
    void add(TDownloadTask *task);
    void forget(QObject *task);

    QList<TDownloadTask *> m_tasks;
    QStringList m_headers;
    QSet<const TDownloadTask *> m_changed;
    QTimer *m_batch;
};

// The views of the task window: 0 every task, 1 waiting, 2 downloading (a new task is listed
// there at once, so waiting ones too), 3 done, 4 failed or stopped (where they can be restarted).
class TaskViewFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum View { All, Waiting, Downloading, Done, Failed };

    explicit TaskViewFilter(QObject *parent = nullptr);
    View view() const { return m_view; }
    void setView(View view);
    static bool shows(View view, int state);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    View m_view = Downloading;
};

} // namespace kestrum::ui
