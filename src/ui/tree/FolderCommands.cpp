// The "Folder" commands of the main window: what each does to the selected folder, and when it
// is allowed.
#include "FolderPanel.h"
#include "FolderTreeModel.h"
#include "FolderTreeView.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/DocumentNotice.h"
#include "common/Guarded.h"
#include "common/PanelContext.h"
#include "common/WaitCursor.h"
#include "common/WindowText.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"

#include <QApplication>
#include <QMenu>
#include <QTreeView>

namespace kestrum::ui {

void FolderPanel::registerCommands()
{
    ActionTable &t = m_context.actions();
    // New and rename open an editor in this view, so they need the tree page in front.
    const auto treeTabActive = [this] { return PanelContext::inFront(m_view); };
    // Needs a current folder that is not top-level: top-level folders cannot get a sibling, be
    // renamed or be deleted from here.
    const auto notTopLevel = [this] {
        const TFolderNode *node = currentNode();
        return node && !node->isTopLevel();
    };
    // Wraps a member function so the command calls (this->*command)() inside runGuarded over
    // m_view; rename and the wizards run without it.
    const auto guarded = [this](void (FolderPanel::*command)()) {
        return [this, command] { runGuarded(m_view, [this, command] { (this->*command)(); }); };
    };
    // The names are keys: fill and trigger look actions up by them, so each must stay spelled as
    // in the lists below and in FolderPanel, "cmFolderExprot" included.
    t.add({
        {.name = QStringLiteral("cmFolderNew"), .caption = QStringLiteral("新建文件夹"), .hint = QStringLiteral("创建新的文件夹"),
         .icon = QStringLiteral("folder-new"), .run = guarded(&FolderPanel::newSibling),
         .enabled = [=] { return treeTabActive() && notTopLevel(); }},
        {.name = QStringLiteral("cmFolderNewSub"), .caption = QStringLiteral("新建子文件夹"), .hint = QStringLiteral("创建新的子文件夹"),
         .run = guarded(&FolderPanel::newChild),
         .enabled = [=, this] { return treeTabActive() && currentNode() && m_context.paneAreaShown(); }},
        {.name = QStringLiteral("cmFolderRename"), .caption = QStringLiteral("重命名"), .hint = QStringLiteral("文件夹重命名"),
         .run = [this] { renameCurrent(); }, .enabled = [=] { return treeTabActive() && notTopLevel(); }},
        {.name = QStringLiteral("cmFolderDel"), .caption = QStringLiteral("删除"), .hint = QStringLiteral("删除文件夹"),
         .icon = QStringLiteral("edit-delete"), .run = guarded(&FolderPanel::deleteCurrent),
         .enabled = [=, this] { return notTopLevel() && !renaming(); }},
        {.name = QStringLiteral("cmFolderClearDoc"), .caption = QStringLiteral("删除文件夹中的文档"),
         .hint = QStringLiteral("删除当前文件夹下的文档"), .run = guarded(&FolderPanel::clearDocuments),
         .enabled = [this] { return currentNode() && m_view->hasFocus(); }},
        {.name = QStringLiteral("cmFolderClearRecycle"), .caption = QStringLiteral("清空垃圾箱"), .hint = QStringLiteral("清空垃圾箱"),
         .icon = QStringLiteral("trash-empty"), .run = guarded(&FolderPanel::emptyRecycleBin),
         .enabled = [this] { return currentFolderId() == FolderId::RecycleBin && !renaming(); }},
        {.name = QStringLiteral("cmFolderImport"), .caption = QStringLiteral("导入..."), .hint = QString(), .icon = QStringLiteral("document-import"),
         .run = [this] { runWizard(m_context.importWizard(), "import"); }},
        {.name = QStringLiteral("cmFolderExprot"), .caption = QStringLiteral("导出..."), .hint = QStringLiteral("Export Current Folder"),
         .icon = QStringLiteral("document-export"), .run = [this] { runWizard(m_context.exportWizard(), "export"); }},
        {.name = QStringLiteral("cmFolderExpandAll"), .caption = QStringLiteral("全部展开"), .hint = QStringLiteral("展开所有文件夹"),
         .run = [this] { expandAll(true); }},
        {.name = QStringLiteral("cmFolderCollapseAll"), .caption = QStringLiteral("全部折叠"), .hint = QStringLiteral("折叠全部文件夹"),
         .run = [this] { expandAll(false); }},
        {.name = QStringLiteral("cmFolderDefaultDir"), .caption = QStringLiteral("设为默认文件夹"), .hint = QStringLiteral("设为默认文件夹"),
         .run = guarded(&FolderPanel::setDefaultFolder),
         .enabled = [this] { return currentNode() && !nodeInRecycle(currentNode()); }},
        {.name = QStringLiteral("cmFolderRefresh"), .caption = QStringLiteral("刷新"), .hint = QStringLiteral("Refresh Folder Window"),
         .icon = QStringLiteral("view-refresh"), .run = guarded(&FolderPanel::refresh),
         .enabled = [this] { return m_context.cabinetOpen(); }},
    });
    t.fill(m_context.menu(QStringLiteral("mnuFolder")),
           {QStringLiteral("cmFolderNew"), QStringLiteral("cmFolderNewSub"), QStringLiteral("cmFolderRename"), QStringLiteral("cmFolderDel"),
            QStringLiteral("cmFolderClearDoc"), QStringLiteral("cmFolderClearRecycle"), QString(), QStringLiteral("cmFolderImport"),
            QStringLiteral("cmFolderExprot"), QString(), QStringLiteral("cmFolderExpandAll"), QStringLiteral("cmFolderCollapseAll"),
            QString(), QStringLiteral("cmFolderDefaultDir"), QStringLiteral("cmFolderRefresh")});
}

// Without an installed wizard the command only writes a debug line; otherwise the wizard gets the
// current folder id, 0 when none is current.
void FolderPanel::runWizard(const std::function<void(int)> &wizard, const char *what)
{
    if (wizard)
        wizard(currentFolderId());
    else
        DebugLog::writeLineNoThrow(QStringLiteral("The %1 wizard is not available in this build.").arg(QLatin1String(what)));
}

void FolderPanel::newSibling()
{
    newFolder(false);
}

void FolderPanel::newChild()
{
    newFolder(true);
}

// INSIDE true creates under the selected folder, false under its parent, giving a sibling.
void FolderPanel::newFolder(bool inside)
{
    TFolderNode *selected = currentNode();
    if (!selected)
        return;
    TFolderNode *parent = inside ? selected : selected->parent();
    if (!parent)
        return;   // a top-level folder has no parent to create a sibling in
    TFolderNode *node = createFolderNode(m_context.connection(), m_context.folderTree(), parent);
    // The parent is expanded first so the new row is visible before it is made current, scrolled
    // to and opened for naming.
    m_view->expand(m_model->indexOf(parent));
    const QModelIndex index = m_model->indexOf(node);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
    m_view->edit(index);
}

void FolderPanel::renameCurrent()
{
    const QModelIndex index = m_view->currentIndex();
    if (index.isValid())
        m_view->edit(index);
}

// The pane is cleared and the parent selected before the folder goes, so nothing still shows it; a
// folder already in the recycle bin is deleted for good after a question, any other is moved into
// the bin.
void FolderPanel::deleteCurrent()
{
    TFolderNode *node = currentNode();
    if (!node || node->isTopLevel())
        return;
    WaitCursor wait;
    m_context.requestPaneCleared();
    selectFolder(node->parent()->data.id);
    if (nodeInRecycle(node)) {
        deleteForGood(node);
    } else {
        moveFolderToRecycle(m_context.connection(), m_context.folderTree(), node);
        // A default folder inside the moved branch is now in the recycle bin, which resets it.
        resetDefaultIfGone();
    }
}

void FolderPanel::deleteForGood(TFolderNode *node)
{
    // Turns a yes/no dialog into the bool that deleteFolder calls with its own question; only a
    // true answer from deleteFolder leads to the default check and the notice.
    const std::function<bool(const QString &)> ask = [this](const QString &question) {
        return Dialogs::question(m_view, m_context.windowCaption(), question) == QMessageBox::Yes;
    };
    runGuarded(m_view, [&] {
        if (deleteFolder(m_context.connection(), m_context.folderTree(), node, ask)) {
            resetDefaultIfGone();
            m_context.notice().changed({});   // its documents are gone from every list
        }
    });
}

// Without the global object nothing is checked, and the newly-collected folder is never reset.
// Otherwise a default missing from the tree or lying in the recycle bin falls back: default 17
// moved to the bin makes nodeInRecycle true, the default becomes the newly-collected folder and
// rows 17 and newly-collected are both refreshed.
void FolderPanel::resetDefaultIfGone()
{
    if (!TGlobal::exists())
        return;
    TGlobal &global = TGlobal::instance();
    const int old = global.defaultDirId();
    if (old == FolderId::NewlyCollected)
        return;
    const TFolderNode *node = findFolderNode(&m_context.folderTree(), old);
    if (node && !nodeInRecycle(node))
        return;
    global.setDefaultDirId(FolderId::NewlyCollected);
    m_model->refreshFolders({old, FolderId::NewlyCollected});
    m_context.showStatus(windowText("frmMain", "MsgDefaultFolderReset", QStringLiteral("默认文件夹已被删除，新收集的文档将放入“%1”。"))
                          .arg(systemFolderName(FolderId::NewlyCollected, {})));
}

void FolderPanel::clearDocuments()
{
    // The list is filled 300 ms after the selection settles: act on the folder the user sees
    // selected, never on the one the list showed before.
    settleNow();
    TFolderNode *node = currentNode();
    if (!node)
        return;
    TDocListModel documents;
    // A local list model is filled only to gather the folder's document ids; an empty folder
    // returns before any question is asked.
    DocFunctions::fillList(m_context.connection(), QStringLiteral("where FDirID=?1"), {node->data.id}, documents);
    QList<int> ids;
    for (int row = 0; row < documents.count(); ++row)
        ids.append(documents.item(row).docId);
    if (ids.isEmpty())
        return;
    // Inside the recycle bin the question speaks of permanent deletion, elsewhere of moving to the
    // bin; the same deleteDocuments call follows either.
    const bool forGood = nodeInRecycle(node);
    const QString question = forGood
        ? windowText("frmMain", "MsgClearDocsForGood", QStringLiteral("您确定要永久删除文件夹“%1”中的 %2 个文档吗？"))
        : windowText("frmMain", "MsgClearDocs", QStringLiteral("您确定要把文件夹“%1”中的 %2 个文档移到垃圾箱吗？"));
    // %1 takes the folder's shown name and %2 the count, e.g. 3 documents gives "…中的 3 个文档…".
    if (Dialogs::question(m_view, m_context.windowCaption(),
                          question.arg(systemFolderName(node->data.id, node->data.name)).arg(ids.size()))
        != QMessageBox::Yes)
        return;
    WaitCursor wait;
    DocFunctions::deleteDocuments(m_context.connection(), ids);
    // The pane is cleared, the removed ids are announced to the other lists, then the folder is
    // shown again without them.
    m_context.requestPaneCleared();
    m_context.notice().removed(ids);
    m_context.requestFolderShown(node->data.id);
}

// After emptying, changed({}) goes to every list; the recycle bin's own list is refilled only when
// it is the current folder.
void FolderPanel::emptyRecycleBin()
{
    if (Dialogs::question(m_view, m_context.windowCaption(), lang("Str_59")) != QMessageBox::Yes)
        return;
    WaitCursor wait;
    // The kestrum:: qualifier calls the free function of the same name; unqualified, this member
    // would call itself.
    kestrum::emptyRecycleBin(m_context.connection(), m_context.folderTree());
    m_context.notice().changed({});
    if (currentFolderId() == FolderId::RecycleBin) {
        m_context.requestPaneCleared();
        m_context.requestFolderShown(FolderId::RecycleBin);
    }
}

void FolderPanel::setDefaultFolder()
{
    const TFolderNode *node = currentNode();
    if (!node)
        return;
    // The enabled lambda already excludes recycled folders; this check repeats it as an Error for
    // any other caller.
    if (nodeInRecycle(node))
        throw Error(lang("ErrMsg_6"));
    TGlobal &global = TGlobal::instance();
    const int old = global.defaultDirId();
    global.setDefaultDirId(node->data.id);
    // Both the old and the new default rows are refreshed so each redraws.
    m_model->refreshFolders({old, node->data.id});
}

void FolderPanel::refresh()
{
    WaitCursor wait;
    // Read before fillTree, which rebuilds the nodes the current index points into; a folder that
    // no longer exists gives way to the first top-level folder.
    const int selected = currentFolderId();
    fillTree(m_context.folderTree(), m_context.connection());
    if (m_model->indexOfFolder(selected).isValid())
        selectFolder(selected);
    else
        selectFirst();
}

void FolderPanel::expandAll(bool expand)
{
    if (expand)
        m_view->expandAll();
    else
        m_view->collapseAll();
    // Neither call reports the folders one by one; the tree cache keeps what is shown.
    m_context.folderTree().visit([expand](TFolderNode *node) {
        // Every node's flag is set, children of collapsed folders too, so later replays match the
        // view.
        node->expanded = expand;
        return true;
    });
}

} // namespace kestrum::ui
