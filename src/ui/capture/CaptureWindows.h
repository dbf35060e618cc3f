#pragma once
// The capture side of the desktop program: the program's task list (handed to the panels'
// context), the drop window, the task window behind cmViewTasks and the collection triggers.
// The main window installs it (main/SideWindows.h) and gives its folder tree and document list
// link drops that end here.

#include <QObject>
#include <QPointer>
#include <memory>

namespace kestrum {
class TTaskList;
}

namespace kestrum::ui {

class CaptureTriggers;
class DropWindow;
class PanelContext;
class TaskWindow;

class CaptureWindows : public QObject
{
    Q_OBJECT
public:
    // Lives as long as PARENT; the drop window is shown at once.
    CaptureWindows(PanelContext &context, QObject *parent);
    ~CaptureWindows() override;

    TTaskList &taskList() const { return *m_list; }
    DropWindow &dropWindow() const { return *m_drop; }
    CaptureTriggers &triggers() const { return *m_triggers; }
    // The task window while it is open; null otherwise.
    TaskWindow *taskWindow() const;
    // Opens the task window (or brings the open one to the front).
    TaskWindow *showTaskWindow();
    void toggleDropWindow();

public Q_SLOTS:
    // A link the document pane wants captured (followed, and not in the cabinet yet).
    void queueLinkCapture(const QString &address, const QString &title);

private:
    PanelContext &m_context;
    TTaskList *m_list;
    std::unique_ptr<DropWindow> m_drop;
    CaptureTriggers *m_triggers;
    QPointer<TaskWindow> m_tasks;
};

} // namespace kestrum::ui
