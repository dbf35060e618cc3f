/*
 * Builds the capture side around one TTaskList. It hands the list to the panels' context, creates
 * the drop window and CaptureTriggers over it, and binds the task and drop-window commands. The
 * task window is created only when it is first asked for.
 */
#include "CaptureWindows.h"

#include "CaptureTriggers.h"
#include "DropWindow.h"
#include "LinkDrops.h"
#include "TaskWindow.h"
#include "capture/TaskList.h"
#include "common/ActionTable.h"
#include "common/PanelContext.h"

#include <QAction>

namespace kestrum::ui {

CaptureWindows::CaptureWindows(PanelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_list(new TTaskList(this))
{
    setObjectName(QStringLiteral("captureWindows"));
    // The context gets the list before the drop window and the triggers are built on it.
    context.setTaskList(m_list);
    m_drop = std::make_unique<DropWindow>(context, *m_list);
    m_triggers = new CaptureTriggers(context, *m_list, this);

    context.setCommand(QStringLiteral("cmViewTasks"), [this] { showTaskWindow(); });
    context.setCommand(QStringLiteral("cmViewSuspent"), [this] { toggleDropWindow(); });
    if (QAction *a = context.actions().action(QStringLiteral("cmViewSuspent"))) {
        a->setCheckable(true);
        // Starts checked because the drop window is shown at the end of this constructor;
        // toggleDropWindow keeps the check in step afterwards.
        a->setChecked(true);
    }
    m_drop->show();
}

CaptureWindows::~CaptureWindows()
{
    // The task window's parent is the dialog parent, not this object, so it is deleted here; if it
    // is already gone, the QPointer is null and the delete does nothing.
    delete m_tasks.data();
}

TaskWindow *CaptureWindows::taskWindow() const
{
    return m_tasks.data();
}

TaskWindow *CaptureWindows::showTaskWindow()
{
    // Created once; later calls reuse the same window for as long as it exists.
    if (!m_tasks)
        m_tasks = new TaskWindow(m_context, *m_list, m_context.dialogParent());
    m_tasks->show();
    m_tasks->raise();
    m_tasks->activateWindow();
    return m_tasks;
}

void CaptureWindows::toggleDropWindow()
{
    m_drop->setVisible(!m_drop->isVisible());
    if (QAction *a = m_context.actions().action(QStringLiteral("cmViewSuspent")))
        a->setChecked(m_drop->isVisible());
}

void CaptureWindows::queueLinkCapture(const QString &address, const QString &title)
{
    m_triggers->queueLinkCapture(address, title);
}

} // namespace kestrum::ui
