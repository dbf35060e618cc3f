/*
 * Mirrors the task list as a two-column table and filters it by task state. Rows follow m_tasks in
 * list order. taskAdded appends a row and a task's destroyed signal removes it. stateChanged marks
 * the task in m_changed and starts a single-shot timer; when the timer fires, flush announces the
 * marked rows. TaskViewFilter reads StateRole from column 0 to decide which rows a view shows.
 */
#include "TaskListModel.h"

#include "capture/DownloadTask.h"
#include "capture/TaskList.h"

#include <QTimer>

namespace kestrum::ui {

TaskListModel::TaskListModel(TTaskList &list, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headers({QStringLiteral("标题"), QStringLiteral("URL")})
    , m_batch(new QTimer(this))
{
    m_batch->setSingleShot(true);
    m_batch->setInterval(kBatchMs);
    connect(m_batch, &QTimer::timeout, this, &TaskListModel::flush);
    // Tasks already in the list are added without insert notices, since no view can be attached
    // while the constructor runs.
    for (TDownloadTask *t : list.tasks())
        add(t);
    connect(&list, &TTaskList::taskAdded, this, [this](TDownloadTask *t) {
        // New tasks always go at the end, so the new row's index is the old size.
        beginInsertRows({}, int(m_tasks.size()), int(m_tasks.size()));
        add(t);
        endInsertRows();
    });
}

void TaskListModel::add(TDownloadTask *task)
{
    m_tasks.append(task);
    connect(task, &TDownloadTask::stateChanged, this, [this, task] {
        m_changed.insert(task);
        // Later changes do not restart the timer, so a burst is announced at most kBatchMs after
        // its first change.
        if (!m_batch->isActive())
            m_batch->start();
    });
    // Whoever frees a task (the delete command, the cabinet closing, the list going), its row
    // goes with it; only the pointer's value is used from here on.
    connect(task, &QObject::destroyed, this, &TaskListModel::forget);
}

void TaskListModel::forget(QObject *task)
{
    // The lookup uses only the pointer's value; a task that is not found, because it was already
    // forgotten, is ignored.
    const auto it = std::find(m_tasks.begin(), m_tasks.end(), static_cast<TDownloadTask *>(task));
    if (it == m_tasks.end())
        return;
    const int row = int(it - m_tasks.begin());
    // The task is half destroyed already: views that repaint during the removal must not read it.
    *it = nullptr;
    // Removed from m_changed so that a pending flush never looks for it.
    m_changed.remove(static_cast<TDownloadTask *>(task));
    beginRemoveRows({}, row, row);
    m_tasks.removeAt(row);
    endRemoveRows();
}

void TaskListModel::flush()
{
    // Stopped so that a direct call does not leave a second, empty flush pending.
    m_batch->stop();
    if (m_changed.isEmpty())
        return;
    QList<int> rows;
    rows.reserve(m_changed.size());
    // Rows are collected in ascending order, which the run grouping below needs.
    for (int row = 0; row < m_tasks.size(); ++row)
        if (m_changed.contains(m_tasks.at(row)))
            rows.append(row);
    m_changed.clear();
    // Neighbouring rows merge into one notice that covers both columns: changed rows 2, 3, 4 and 7
    // give one dataChanged for rows 2 to 4 and one for row 7 alone.
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype last = first;
        while (last + 1 < rows.size() && rows.at(last + 1) == rows.at(last) + 1)
            ++last;
        Q_EMIT dataChanged(index(rows.at(first), 0), index(rows.at(last), columnCount() - 1));
        first = last + 1;
    }
    // Emitted only when at least one row was marked.
    Q_EMIT statesChanged();
}

TDownloadTask *TaskListModel::taskAt(int row) const
{
    // A row out of range, or a row whose task is being forgotten, gives null, so data() returns an
    // empty value for it.
    return row >= 0 && row < m_tasks.size() ? m_tasks.at(row) : nullptr;
}

int TaskListModel::rowOf(const TDownloadTask *task) const
{
    // A task that is not in the model gives -1.
    return int(m_tasks.indexOf(const_cast<TDownloadTask *>(task)));
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

int TaskListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    const TDownloadTask *t = taskAt(index.row());
    if (!t)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return index.column() == 0 ? t->title() : t->url();
    case StateRole:
        return t->state();
    default:
        return {};
    }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headers.value(section);
    return {};
}

bool TaskListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // Only existing horizontal sections can be renamed, and only with the edit or display role.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size() || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_headers[section] = value.toString();
    Q_EMIT headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

TaskViewFilter::TaskViewFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Rows are filtered again whenever the source announces changed data, so a task leaves a view
    // as soon as its state change is flushed.
    setDynamicSortFilter(true);
}

void TaskViewFilter::setView(View view)
{
    m_view = view;
    invalidateFilter();
}

bool TaskViewFilter::shows(View view, int state)
{
    switch (view) {
    case All: return true;
    case Waiting: return state == TDownloadTask::Waiting;
    // The Downloading view also lists waiting tasks.
    case Downloading: return state == TDownloadTask::Waiting || state == TDownloadTask::Downloading;
    case Done: return state == TDownloadTask::Done;
    case Failed: return state == TDownloadTask::Failed || state == TDownloadTask::Stopped;
    }
    // A value outside the enum shows no rows.
    return false;
}

bool TaskViewFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex i = sourceModel()->index(sourceRow, 0, sourceParent);
    return shows(m_view, i.data(TaskListModel::StateRole).toInt());
}

} // namespace kestrum::ui
