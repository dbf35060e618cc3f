/*
 * The task window shows a filtered table of download tasks above the shown task's log and fetch
 * progress, with a toolbar of commands and views and a status bar of counts. The selection decides
 * which task is shown. Its new log lines and the Notifier's fetch notices for it are queued and
 * applied together when m_shownTimer fires, and switching tasks empties both queues. Commands act
 * on the selected tasks and then flush the model, so rows move between views at once. Counts are
 * recomputed over the whole list a short while after rows are added, removed or change state.
 */
#include "TaskWindow.h"

#include "TaskAddDialog.h"
#include "TaskListModel.h"
#include "capture/CaptureRequests.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "common/WindowText.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/Notifier.h"
#include "store/FolderFunctions.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace kestrum::ui {

namespace {

// Column order of the fetch tree; the two roles below hold raw byte counts on the progress column
// for ProgressDelegate.
enum FetchColumn { FetchUrl, FetchStatus, FetchProgress };
constexpr int kReceivedRole = Qt::UserRole + 1;
constexpr int kTotalRole = Qt::UserRole + 2;

// The progress column of a fetch row: a bar when the size is known, the byte count otherwise.
class ProgressDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const qint64 total = index.data(kTotalRole).toLongLong();
        // When the size is unknown or zero, the default painting shows the byte-count text that
        // setFetchRow set, and no division by zero follows.
        if (total <= 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Clamped so that a received count above the expected size shows a full bar and never
        // more.
        const qint64 received = std::min(index.data(kReceivedRole).toLongLong(), total);
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(1, 1, -1, -1);
        bar.minimum = 0;
        // A per-mille range gives finer steps than percent: 512 of 2048 bytes gives progress 250
        // and the text 25%. The percent text is truncated, so 2047 of 2048 bytes reads 99%.
        bar.maximum = 1000;
        bar.progress = int(received * 1000 / total);
        bar.textVisible = true;
        bar.text = QStringLiteral("%1%").arg(received * 100 / total);
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        const QWidget *w = option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ProgressBar, &bar, painter, w);
    }
};

void setFetchRow(QTreeWidgetItem *item, const FetchProgressInfo &info)
{
    item->setText(FetchUrl, info.url);
    item->setToolTip(FetchUrl, info.url);
    item->setText(FetchStatus, info.status);
    // A fetch that has received nothing yet shows an empty cell rather than 0.
    item->setText(FetchProgress, info.received > 0 ? QString::number(info.received) : QString());
    item->setData(FetchProgress, kReceivedRole, info.received);
    item->setData(FetchProgress, kTotalRole, info.total);
}

} // namespace

TaskWindow::TaskWindow(PanelContext &context, TTaskList &list, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
    , m_list(list)
    , m_actions(new ActionTable(this))
    , m_model(new TaskListModel(list, this))
    , m_filter(new TaskViewFilter(this))
    , m_tasks(new QTreeView)
    , m_log(new QListWidget)
    , m_fetches(new QTreeWidget)
    , m_countTimer(new QTimer(this))
    , m_shownTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("frmTask"));
    setWindowTitle(QStringLiteral("下载任务"));
    // The window frees itself when it is closed.
    setAttribute(Qt::WA_DeleteOnClose);

    m_filter->setSourceModel(m_model);
    m_tasks->setObjectName(QStringLiteral("lstTasks"));
    m_tasks->setAccessibleName(QStringLiteral("下载任务"));
    m_tasks->setModel(m_filter);
    m_tasks->setRootIsDecorated(false);
    m_tasks->setUniformRowHeights(true);
    m_tasks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tasks->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tasks->header()->resizeSection(0, 250);
    m_tasks->header()->resizeSection(1, 250);
    m_log->setObjectName(QStringLiteral("lstLog"));
    m_log->setAccessibleName(QStringLiteral("日志"));
    m_log->setUniformItemSizes(true);
    m_fetches->setObjectName(QStringLiteral("lstStatus"));
    m_fetches->setAccessibleName(QStringLiteral("状态"));
    m_fetches->setRootIsDecorated(false);
    m_fetches->setUniformRowHeights(true);
    m_fetches->setHeaderLabels({QStringLiteral("URL"), QStringLiteral("状态"), QStringLiteral("进度")});
    m_fetches->header()->resizeSection(FetchUrl, 300);
    m_fetches->header()->resizeSection(FetchStatus, 150);
    m_fetches->setItemDelegateForColumn(FetchProgress, new ProgressDelegate(m_fetches));

    buildActions();
    auto *bar = new QToolBar;
    bar->setObjectName(QStringLiteral("tlbTask"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each name is an action name in m_actions; the empty name puts a separator between the
    // commands and the view actions.
    for (const char *name : {"cmTaskAdd", "cmTaskStop", "cmTaskRestart", "cmTaskDelete", "", "cmTaskViewAll", "cmTaskViewWaiting",
                             "cmTaskViewDownloading", "cmTaskViewDone", "cmTaskViewFailed"}) {
        if (*name)
            bar->addAction(m_actions->action(QLatin1String(name)));
        else
            bar->addSeparator();
    }

    auto *lower = new QSplitter(Qt::Horizontal);
    lower->setObjectName(QStringLiteral("splLower"));
    lower->addWidget(m_log);
    lower->addWidget(m_fetches);
    auto *split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("splTask"));
    split->addWidget(m_tasks);
    split->addWidget(lower);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);

    auto *status = new QStatusBar;
    status->setObjectName(QStringLiteral("stbTask"));
    status->setSizeGripEnabled(false);
    // Five labels, which updateCounts fills with the total, waiting, downloading, done and failed
    // counts.
    for (int i = 0; i < 5; ++i) {
        auto *label = new QLabel;
        label->setObjectName(QStringLiteral("stbTask_%1").arg(i));
        LanguageWalker::markAsData(label);
        label->setMinimumWidth(100);
        status->addWidget(label);
        m_counts << label;
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(split, 1);
    layout->addWidget(status);
    resize(720, 480);

    // A mouse click moves the current row before it selects it, so the shown task follows both.
    connect(m_tasks->selectionModel(), &QItemSelectionModel::currentChanged, this, &TaskWindow::currentChanged);
    // Connected to selection changes as well, so selecting or deselecting the current row without
    // moving it (a Ctrl-click) also updates the shown task.
    connect(m_tasks->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TaskWindow::currentChanged);
    // Stop, restart and delete depend on there being a selection.
    connect(m_tasks->selectionModel(), &QItemSelectionModel::selectionChanged, m_actions, &ActionTable::scheduleUpdate);
    // Notices for every task arrive here; queueFetch drops those that are not for the shown task.
    connect(&Notifier::instance(), &Notifier::fetchRegistered, this, [this](const FetchProgressInfo &info) { queueFetch(info, true); });
    connect(&Notifier::instance(), &Notifier::fetchProgress, this, [this](const FetchProgressInfo &info) { queueFetch(info, false); });
    m_shownTimer->setSingleShot(true);
    // The same delay the model uses to batch its rows.
    m_shownTimer->setInterval(TaskListModel::kBatchMs);
    connect(m_shownTimer, &QTimer::timeout, this, &TaskWindow::flushShown);
    // Counts are for the whole list whatever the view; recounted a moment after changes, not
    // at every one of a burst.
    m_countTimer->setSingleShot(true);
    m_countTimer->setInterval(100);
    connect(m_countTimer, &QTimer::timeout, this, &TaskWindow::updateCounts);
    const auto recount = [this] { m_countTimer->start(); };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, recount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, recount);
    connect(m_model, &TaskListModel::statesChanged, this, recount);

    LanguageWalker::apply(this);
    // Filled once now, because the timer fires only after a change.
    updateCounts();
    // Sets the actions' states for the starting view, which is the filter's default, before the
    // window is first shown.
    m_actions->updateNow();
}

TaskWindow::~TaskWindow() = default;

void TaskWindow::buildActions()
{
    // inViews builds an enabled test: the current view is one of VIEWS and at least one row is
    // selected. Delete is left out of the Downloading view (2), stop is left out of Done and
    // Failed, and restart is left out of Waiting and Downloading.
    const auto inViews = [this](const QList<int> &views) {
        return [this, views] { return views.contains(view()) && m_tasks->selectionModel()->hasSelection(); };
    };
    m_actions->add({
        {.name = QStringLiteral("cmTaskAdd"), .caption = QStringLiteral("添加"), .hint = QStringLiteral("添加下载任务"),
         .shortcut = QKeySequence::New, .icon = QStringLiteral("list-add"), .run = [this] { addTask(); }},
        {.name = QStringLiteral("cmTaskStop"), .caption = QStringLiteral("停止"), .hint = QStringLiteral("停止选中的任务"),
         .icon = QStringLiteral("process-stop"), .run = [this] { stopTasks(); }, .enabled = inViews({0, 1, 2})},
        {.name = QStringLiteral("cmTaskRestart"), .caption = QStringLiteral("重新下载"), .hint = QStringLiteral("重新下载选中的任务"),
         .icon = QStringLiteral("view-refresh"), .run = [this] { restartTasks(); }, .enabled = inViews({0, 3, 4})},
        {.name = QStringLiteral("cmTaskDelete"), .caption = QStringLiteral("删除"), .hint = QStringLiteral("删除选中的任务"),
         .shortcut = QKeySequence::Delete, .icon = QStringLiteral("edit-delete"), .run = [this] { deleteTasks(); },
         .enabled = inViews({0, 1, 3, 4})},
    });
    const QStringList names = {QStringLiteral("cmTaskViewAll"), QStringLiteral("cmTaskViewWaiting"), QStringLiteral("cmTaskViewDownloading"),
                               QStringLiteral("cmTaskViewDone"), QStringLiteral("cmTaskViewFailed")};
    const QStringList captions = {QStringLiteral(" 所有任务"), QStringLiteral(" 等待下载"), QStringLiteral(" 正在下载"),
                                  QStringLiteral(" 已经完成"), QStringLiteral(" 出错任务")};
    // v is both the action's index and a TaskViewFilter::View value, so NAMES and CAPTIONS must
    // stay in enum order. The checked test marks only the action of the current view.
    for (int v = 0; v < names.size(); ++v) {
        m_actions->add(TActionDef{.name = names[v], .caption = captions[v], .hint = captions[v].trimmed(),
                        .run = [this, v] { setView(v); }, .checked = [this, v] { return view() == v; },
                        .group = QStringLiteral("grpTaskView")});
    }
}

int TaskWindow::view() const
{
    return m_filter->view();
}

void TaskWindow::setView(int view)
{
    // Out-of-range values are clamped, so 7 shows the Failed view and -1 shows all tasks.
    m_filter->setView(TaskViewFilter::View(std::clamp(view, 0, 4)));
    // Refreshes the enabled and checked states, which depend on the view.
    m_actions->scheduleUpdate();
}

QList<TDownloadTask *> TaskWindow::shownTasks() const
{
    QList<TDownloadTask *> out;
    // Proxy rows in display order, each mapped back to its task.
    for (int r = 0; r < m_filter->rowCount(); ++r)
        out << m_model->taskAt(m_filter->mapToSource(m_filter->index(r, 0)).row());
    return out;
}

QList<TDownloadTask *> TaskWindow::selectedTasks() const
{
    QList<TDownloadTask *> out;
    // selectedRows gives one column-0 index for each fully selected row.
    for (const QModelIndex &i : m_tasks->selectionModel()->selectedRows())
        out << m_model->taskAt(m_filter->mapToSource(i).row());
    return out;
}

void TaskWindow::selectTask(TDownloadTask *task)
{
    // Goes through the model's row and then the proxy; a task hidden by the current view maps to
    // an invalid index.
    const QModelIndex i = m_filter->mapFromSource(m_model->index(m_model->rowOf(task), 0));
    m_tasks->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QStringList TaskWindow::logLines() const
{
    QStringList out;
    for (int i = 0; i < m_log->count(); ++i)
        out << m_log->item(i)->text();
    return out;
}

QStringList TaskWindow::fetchRows() const
{
    QStringList out;
    // Each row is the URL and the status, separated by a tab.
    for (int i = 0; i < m_fetches->topLevelItemCount(); ++i)
        out << m_fetches->topLevelItem(i)->text(FetchUrl) + QLatin1Char('\t') + m_fetches->topLevelItem(i)->text(FetchStatus);
    return out;
}

QStringList TaskWindow::statusTexts() const
{
    QStringList out;
    for (const QLabel *l : m_counts)
        out << l->text();
    return out;
}

void TaskWindow::currentChanged()
{
    const QModelIndex current = m_tasks->selectionModel()->currentIndex();
    // A current row that is not selected shows no task, for example after a Ctrl-click deselects
    // it.
    TDownloadTask *task = current.isValid() && m_tasks->selectionModel()->isRowSelected(current.row())
                              ? m_model->taskAt(m_filter->mapToSource(current).row())
                              : nullptr;
    // The same task is not rebuilt, while a null task always clears the panes.
    if (task != m_shown || !task)
        showTask(task);
}

void TaskWindow::showTask(TDownloadTask *task)
{
    // Only the log connection belongs to one task; fetch notices come through the Notifier and are
    // matched against m_shownId.
    if (m_shown)
        disconnect(m_shown.data(), &TDownloadTask::logLineAdded, this, nullptr);
    m_shown = task;
    // The id is kept as well because fetch notices name tasks by id; it is 0 when no task is
    // shown.
    m_shownId = task ? task->id() : 0;
    m_log->clear();
    m_fetches->clear();
    m_fetchRows.clear();
    // Queued lines and notices for the previous task are dropped, so a pending flush cannot show
    // them here.
    m_pendingFetches.clear();
    m_pendingFetchAt.clear();
    m_pendingLog.clear();
    if (!task)
        return;
    QStringList lines;
    for (const TTaskLogEntry &e : task->log())
        lines << e.text;
    // The existing log goes in with one call; lines added later are queued and appended by
    // flushShown.
    m_log->addItems(lines);
    m_log->scrollToBottom();
    connect(task, &TDownloadTask::logLineAdded, this, [this](const QString &line) {
        m_pendingLog.append(line);
        if (!m_shownTimer->isActive())
            m_shownTimer->start();
    });
    // Fetches the task already knows get their rows now; later ones arrive through queueFetch.
    for (const FetchProgressInfo &info : task->progressList().snapshot())
        addFetchRow(info);
}

void TaskWindow::addFetchRow(const FetchProgressInfo &info)
{
    // A reference into m_fetchRows: the first call for a fetch id creates its item, and later
    // calls only refresh it.
    QTreeWidgetItem *&item = m_fetchRows[info.fetchId];
    if (!item)
        item = new QTreeWidgetItem(m_fetches);
    setFetchRow(item, info);
}

void TaskWindow::queueFetch(const FetchProgressInfo &info, bool registration)
{
    // Notices for other tasks, or notices that arrive while no task is shown, are ignored.
    if (!m_shown || info.taskId != m_shownId)
        return;
    // Only the latest notice of a fetch counts; it keeps the place of its first one.
    const auto at = m_pendingFetchAt.constFind(info.fetchId);
    // m_pendingFetchAt maps a fetch id to its index in m_pendingFetches. The registration flag is
    // ORed in, so a registration followed in the same batch by progress notices still creates the
    // row, with the latest figures.
    if (at != m_pendingFetchAt.cend()) {
        PendingFetch &pending = m_pendingFetches[*at];
        pending.info = info;
        pending.registration |= registration;
    } else {
        // This is the fetch's first notice in the batch; its index is the list size taken before
        // the append.
        m_pendingFetchAt.insert(info.fetchId, m_pendingFetches.size());
        m_pendingFetches.append({info, registration});
    }
    if (!m_shownTimer->isActive())
        m_shownTimer->start();
}

void TaskWindow::flushShown()
{
    if (!m_pendingLog.isEmpty()) {
        // std::exchange empties each queue before its contents are applied.
        m_log->addItems(std::exchange(m_pendingLog, {}));
        m_log->scrollToBottom();
    }
    for (const PendingFetch &pending : std::exchange(m_pendingFetches, {})) {
        // A progress notice for a fetch that has no row yet, because its registration was never
        // seen, is dropped.
        if (pending.registration)
            addFetchRow(pending.info);
        else if (QTreeWidgetItem *item = m_fetchRows.value(pending.info.fetchId))
            setFetchRow(item, pending.info);
    }
    // The index map refers to the list just emptied, so it is cleared along with it.
    m_pendingFetchAt.clear();
}

void TaskWindow::updateCounts()
{
    // Indexed by state, with slot 0 unused; states outside 1 to 5 are not counted.
    int counts[6] = {};
    for (const TDownloadTask *t : m_list.tasks()) {
        const int s = t->state();
        if (s >= 1 && s <= 5)
            ++counts[s];
    }
    // The first label counts every task, whatever its state.
    m_counts[0]->setText(langArg("Str_37", {int(m_list.tasks().size())}));
    m_counts[1]->setText(langArg("Str_38", {counts[TDownloadTask::Waiting]}));
    m_counts[2]->setText(langArg("Str_39", {counts[TDownloadTask::Downloading]}));
    m_counts[3]->setText(langArg("Str_40", {counts[TDownloadTask::Done]}));
    m_counts[4]->setText(langArg("Str_41", {counts[TDownloadTask::Failed]}));
}

void TaskWindow::addTask()
{
    // Checked before the dialog opens, so no address is typed for nothing.
    if (!m_context.cabinetOpen() || !m_context.data()) {
        Dialogs::warning(this, m_context.windowCaption(),
                         windowText("frmSuspend", "MsgNoCabinet", QStringLiteral("没有打开的文件柜，不能下载。请先打开一个文件柜。")));
        return;
    }
    TaskAddDialog dialog(this);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    try {
        // The cabinet may have closed while the dialog was open.
        if (!m_context.cabinetOpen())
            return;
        // New tasks always go to the capture folder, which is looked up through the current
        // connection.
        createCaptureTask(dialog.title(), dialog.address(), captureFolder(m_context.connection()), *m_context.data(), m_list,
                          dialog.asShown());
    } catch (const Error &e) {
        // An Error from the folder lookup or from creating the task is shown; the dialog has
        // already closed by then.
        Dialogs::critical(this, m_context.windowCaption(), e.message());
    }
}

void TaskWindow::stopTasks()
{
    // The flush afterwards moves the stopped rows between views at once rather than after the
    // batch delay.
    for (TDownloadTask *t : selectedTasks())
        t->stop();
    m_model->flush();
}

void TaskWindow::restartTasks()
{
    for (TDownloadTask *t : selectedTasks()) {
        const int s = t->state();
        // Only ended tasks are requeued; waiting and downloading tasks in the selection are
        // skipped.
        if (s == TDownloadTask::Done || s == TDownloadTask::Failed || s == TDownloadTask::Stopped)
            t->requeue();
    }
    m_model->flush();
}

void TaskWindow::deleteTasks()
{
    // The selection is read once before the loop, so deselecting rows inside it does not change
    // which tasks are visited.
    for (TDownloadTask *t : selectedTasks()) {
        t->stop();
        // A task whose fetches have not ended yet stays until they have.
        if (!t->runningThreads().empty()) {
            const QModelIndex i = m_filter->mapFromSource(m_model->index(m_model->rowOf(t), 0));
            // Kept rows are deselected, so none of the tasks this command handled stays selected.
            m_tasks->selectionModel()->select(i, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            continue;
        }
        // A row is removed only when the model reacts to its task being destroyed, never here.
        m_list.removeTask(t);
    }
    // Announces at once the state changes of the stopped tasks that were kept.
    m_model->flush();
}

} // namespace kestrum::ui
