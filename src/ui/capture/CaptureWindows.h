#pragma once
// The capture side of the desktop program, installed into the main window with one call: the
// program's task list (handed to the main window), the drop window, the task window behind
// cmViewTasks, link drops on the folder tree and the document list, and the collection triggers.

#include <QObject>
#include <QPointer>
#include <memory>

namespace kestrum {
class TTaskList;
}

namespace kestrum::ui {

class CaptureTriggers;
class DropWindow;
class MainWindow;
class TaskWindow;

class CaptureWindows : public QObject
{
    Q_OBJECT
public:
    // Lives as long as MAIN (its child); the drop window is shown when the settings ask for it.
    explicit CaptureWindows(MainWindow &main);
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
    MainWindow &m_main;
    TTaskList *m_list;
    std::unique_ptr<DropWindow> m_drop;
    CaptureTriggers *m_triggers;
    QPointer<TaskWindow> m_tasks;
};

CaptureWindows *installCaptureWindows(MainWindow &main);

} // namespace kestrum::ui
