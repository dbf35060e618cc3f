#include "SideWindows.h"

#include "MainWindow.h"
#include "capture/CaptureTriggers.h"
#include "capture/CaptureWindows.h"
#include "capture/LinkDrops.h"
#include "common/PanelContext.h"
#include "list/DocCommands.h"
#include "list/DocListPanel.h"
#include "pane/DocumentPane.h"
#include "search/SearchPage.h"
#include "search/SearchWindows.h"
#include "store/FolderFunctions.h"
#include "store/FolderItemData.h"
#include "store/FolderTree.h"
#include "tree/FolderPanel.h"
#include "tree/FolderTreeModel.h"

#include <QTabWidget>
#include <QTreeView>

namespace kestrum::ui {

CaptureWindows *installCaptureWindows(MainWindow &main)
{
    auto *capture = new CaptureWindows(main.context(), &main);
    CaptureTriggers *triggers = &capture->triggers();
    QObject::connect(&main, &MainWindow::linkReceived, triggers, &CaptureTriggers::receiveLink);
    QObject::connect(&main, &MainWindow::snapshotReceived, triggers, &CaptureTriggers::receiveSnapshot);
    QObject::connect(&main, &MainWindow::dailyReloadDue, triggers, &CaptureTriggers::dailyReload);
    QObject::connect(&main, &MainWindow::autoDownloadDue, triggers, &CaptureTriggers::runAutoDownload);

    // A drop on a folder captures into that folder (the capture folder when it lies in the
    // recycle bin); on the document list, into the folder it shows.
    FolderPanel &folders = main.folders();
    QTreeView *tree = folders.treeView();
    new LinkDropFilter(main.context(), tree->viewport(), [&folders, tree](const QPoint &pos) {
        const TFolderNode *node = folders.model().nodeAt(tree->indexAt(pos));
        return node && !nodeInRecycle(node) ? node->data.id : 0;
    });
    DocListPanel &docs = main.documents();
    new LinkDropFilter(main.context(), docs.view()->viewport(), [&docs](const QPoint &) {
        return docs.folderId() > 0 && docs.folderId() != FolderId::RecycleBin ? docs.folderId() : 0;
    });
    folders.treeView()->setAcceptDrops(true);
    docs.view()->setAcceptDrops(true);
    // A link clicked in a stored page that the cabinet does not hold (link auto-download).
    QObject::connect(&main.pane(), &DocumentPane::captureRequested, capture, &CaptureWindows::queueLinkCapture);
    return capture;
}

void installSearchWindows(MainWindow &main)
{
    if (!main.data())
        return;
    auto *search = new SearchWindows(main.context(), &main);
    SearchPage *page = &search->page();
    main.listTabs()->addTab(page, QStringLiteral("搜索"));
    // The document commands work on the results while their page is in front.
    main.documents().commands().addList(page->list(), page);
    main.treeTabs()->addTab(search->treePage(), QStringLiteral("检索条件"));
    DocumentPane *pane = &main.pane();
    QObject::connect(page, &SearchPage::resultShown, search, [search, pane] { pane->markWords(search->searchedWords()); });
}

} // namespace kestrum::ui
