#include "CaptureWindows.h"

#include "CaptureTriggers.h"
#include "DropWindow.h"
#include "LinkDrops.h"
#include "TaskWindow.h"
#include "capture/TaskList.h"
#include "common/ActionTable.h"
#include "list/DocListPanel.h"
#include "main/MainWindow.h"
#include "pane/DocumentPane.h"
#include "store/FolderFunctions.h"
#include "store/FolderItemData.h"
#include "store/FolderTree.h"
#include "tree/FolderPanel.h"
#include "tree/FolderTreeModel.h"

#include <QAction>
#include <QTreeView>

namespace kestrum::ui {

CaptureWindows::CaptureWindows(MainWindow &main)
    : QObject(&main)
    , m_main(main)
    , m_list(new TTaskList(this))
{
    setObjectName(QStringLiteral("captureWindows"));
    main.setTaskList(m_list);
    m_drop = std::make_unique<DropWindow>(main, *m_list);
    m_triggers = new CaptureTriggers(main, *m_list, this);

    main.setCommand(QStringLiteral("cmViewTasks"), [this] { showTaskWindow(); });
    main.setCommand(QStringLiteral("cmViewSuspent"), [this] { toggleDropWindow(); });
    if (QAction *a = main.actions().action(QStringLiteral("cmViewSuspent"))) {
        a->setCheckable(true);
        a->setChecked(true);
    }

    // A drop on a folder captures into that folder (the capture folder when it lies in the
    // recycle bin); on the document list, into the folder it shows.
    FolderPanel &folders = main.folders();
    QTreeView *tree = folders.treeView();
    new LinkDropFilter(main, tree->viewport(), [&folders, tree](const QPoint &pos) {
        const TFolderNode *node = folders.model().nodeAt(tree->indexAt(pos));
        return node && !nodeInRecycle(node) ? node->data.id : 0;
    });
    DocListPanel &docs = main.documents();
    new LinkDropFilter(main, docs.view()->viewport(), [&docs](const QPoint &) {
        return docs.folderId() > 0 && docs.folderId() != FolderId::RecycleBin ? docs.folderId() : 0;
    });
    folders.treeView()->setAcceptDrops(true);
    docs.view()->setAcceptDrops(true);
    // A link clicked in a stored page that the cabinet does not hold (link auto-download).
    connect(&main.pane(), &DocumentPane::captureRequested, this, &CaptureWindows::queueLinkCapture);
    m_drop->show();
}

CaptureWindows::~CaptureWindows()
{
    delete m_tasks.data();
}

TaskWindow *CaptureWindows::taskWindow() const
{
    return m_tasks.data();
}

TaskWindow *CaptureWindows::showTaskWindow()
{
    if (!m_tasks)
        m_tasks = new TaskWindow(m_main, *m_list, &m_main);
    m_tasks->show();
    m_tasks->raise();
    m_tasks->activateWindow();
    return m_tasks;
}

void CaptureWindows::toggleDropWindow()
{
    m_drop->setVisible(!m_drop->isVisible());
    if (QAction *a = m_main.actions().action(QStringLiteral("cmViewSuspent")))
        a->setChecked(m_drop->isVisible());
}

void CaptureWindows::queueLinkCapture(const QString &address, const QString &title)
{
    m_triggers->queueLinkCapture(address, title);
}

CaptureWindows *installCaptureWindows(MainWindow &main)
{
    return new CaptureWindows(main);
}

} // namespace kestrum::ui
