// The "Win", "View" and "Tool" commands of the main window: the visibility commands and layout
// slots, showing the main window, and the commands whose windows are wired in later.
#include "MainLayout.h"
#include "MainWindow.h"
#include "common/ActionTable.h"
#include "common/PanelContext.h"
#include "core/Global.h"

#include <QMenu>
#include <QToolBar>

namespace kestrum::ui {

void MainWindow::registerWindowCommands()
{
    ActionTable &t = *m_actions;
    MainLayout *layout = m_layout;
    // Builds one run function per visibility kind: applyVisibility with true, then a scheduled
    // action update so the check marks from the .checked tests catch up with the layout.
    const auto visibility = [this, layout](MainLayout::Visibility kind) {
        return [this, layout, kind] {
            layout->applyVisibility(kind, true);
            m_actions->scheduleUpdate();
        };
    };
    // The current sizes are stored while the old slot is still current, then slot N is applied;
    // the three layout commands pass 0, 1 and 2.
    const auto slot = [this, layout](int n) {
        return [this, layout, n] {
            layout->storeSizes();
            layout->applySlot(n);
            m_actions->scheduleUpdate();
        };
    };
    // The layout pointer is captured by value in every closure here, so the MainLayout must
    // outlive the table's actions. Each visibility command is checked while its widget is not
    // hidden; the four layout commands share the group grpLayout, and only the three numbered ones
    // have a checked test.
    t.add({
        {.name = QStringLiteral("cmWinTreeVisible"), .caption = QStringLiteral("文件夹窗口"), .hint = QStringLiteral("文件夹窗口"),
         .shortcut = QKeySequence(Qt::CTRL | Qt::Key_F9), .icon = QStringLiteral("view-list-tree"),
         .run = visibility(MainLayout::FolderArea), .checked = [layout] { return !layout->treeArea()->isHidden(); }},
        {.name = QStringLiteral("cmWinBrowVisible"), .caption = QStringLiteral("最大化/还原浏览窗口"), .hint = QStringLiteral("最大化/还原浏览窗口"),
         .shortcut = QKeySequence(Qt::CTRL | Qt::Key_F10), .icon = QStringLiteral("view-fullscreen"),
         .run = visibility(MainLayout::BrowsePanel), .checked = [layout] { return !layout->browsePanel()->isHidden(); }},
        {.name = QStringLiteral("cmWinMainVisible"), .caption = QStringLiteral("打开/关闭浏览窗口"), .hint = QStringLiteral("打开/关闭浏览窗口"),
         .shortcut = QKeySequence(Qt::CTRL | Qt::Key_F11), .icon = QStringLiteral("view-split-left-right"),
         .run = visibility(MainLayout::DocumentPane), .checked = [layout] { return !layout->documentPane()->isHidden(); }},
        {.name = QStringLiteral("cmWinLayout_1"), .caption = QStringLiteral("布局一"), .hint = QStringLiteral("布局一"),
         .run = slot(0), .checked = [layout] { return layout->slot() == 0; }, .group = QStringLiteral("grpLayout")},
        {.name = QStringLiteral("cmWinLayout_2"), .caption = QStringLiteral("布局二"), .hint = QStringLiteral("布局二"),
         .run = slot(1), .checked = [layout] { return layout->slot() == 1; }, .group = QStringLiteral("grpLayout")},
        {.name = QStringLiteral("cmWinLayout_3"), .caption = QStringLiteral("布局三"), .hint = QStringLiteral("布局三"),
         .run = slot(2), .checked = [layout] { return layout->slot() == 2; }, .group = QStringLiteral("grpLayout")},
        {.name = QStringLiteral("cmWinLayoutDefault"), .caption = QStringLiteral("默认布局"), .hint = QStringLiteral("默认布局"),
         .run = [this, layout] { layout->applyDefault(); m_actions->scheduleUpdate(); },
         .group = QStringLiteral("grpLayout")},
    });

    t.add(TActionDef{
        .name = QStringLiteral("cmViewMainForm"), .caption = QStringLiteral("显示主窗口"), .hint = QStringLiteral("显示主窗口"),
        .run = [this] {
            // Toggles: a minimised or hidden main window is restored from the tray, a shown one is
            // minimised to it; the check mark uses the same test.
            if (isMinimized() || isHidden())
                restoreFromTray();
            else
                minimizeToTray();
        },
        .checked = [this] { return !isMinimized() && !isHidden(); },
    });
    // Commands whose windows are wired in through the panels' context; disabled until then.
    const auto external = [this](const QString &name) {
        // Each such action runs and enables through the panels' context under its own name, so it
        // stays disabled until something like installOptionsDialog registers a command under that
        // name.
        return TActionDef{.name = name, .run = [this, name] { m_context->runCommand(name); },
                          .enabled = [this, name] { return m_context->hasCommand(name); }};
    };
    // Each row is name, caption, hint and icon name; rows with an empty icon string get that empty
    // string as their icon.
    const QList<std::array<QString, 4>> externals = {
        {QStringLiteral("cmViewSuspent"), QStringLiteral("显示悬浮窗"), QStringLiteral("显示悬浮窗"), QString()},
        {QStringLiteral("cmViewTasks"), QStringLiteral("显示任务窗口"), QStringLiteral("显示任务窗口"), QString()},
        {QStringLiteral("cmToolOptions"), QStringLiteral("选项..."), QStringLiteral("选项..."), QStringLiteral("configure")},
        {QStringLiteral("cmToolSkin"), QStringLiteral("外观..."), QStringLiteral("选择界面外观"), QString()},
        {QStringLiteral("cmToolAutoDown"), QStringLiteral("新闻下载"), QStringLiteral("手工启动新闻下载"), QString()},
        {QStringLiteral("cmToolAutoDownSet"), QStringLiteral("新闻下载设置..."), QStringLiteral("新闻下载内容和参数设置"), QString()},
    };
    for (const auto &[name, caption, hint, icon] : externals) {
        TActionDef def = external(name);
        def.caption = caption;
        def.hint = hint;
        def.icon = icon;
        t.add(def);
    }
    // Both toggles flip a flag on TGlobal directly. Their enabled and checked tests ask
    // TGlobal::exists() first, so without settings both are greyed and unchecked, and automatic
    // download is offered only while internal links are on.
    t.add({
        {.name = QStringLiteral("cmToolInnerLink"), .caption = QStringLiteral("使用内部连接"),
         .run = [] { TGlobal::instance().innerLink = !TGlobal::instance().innerLink; },
         .enabled = [] { return TGlobal::exists(); },
         .checked = [] { return TGlobal::exists() && TGlobal::instance().innerLink; }},
        {.name = QStringLiteral("cmToolLinkAutoDownload"), .caption = QStringLiteral("自动下载"),
         .hint = QStringLiteral("在使用内部连接时, 如果连接不在文件柜中则自动下载此连接内容"),
         .run = [] { TGlobal::instance().linkAutoDownload = !TGlobal::instance().linkAutoDownload; },
         .enabled = [] { return TGlobal::exists() && TGlobal::instance().innerLink; },
         .checked = [] { return TGlobal::exists() && TGlobal::instance().linkAutoDownload; }},
    });

    // menu() and toolBar() results are dereferenced at once, so mnuView, mnuTool, tlbMain and
    // tlbDoc must already exist when this runs.
    QMenu *view = menu(QStringLiteral("mnuView"));
    t.fill(view, {QStringLiteral("cmWinTreeVisible"), QStringLiteral("cmWinBrowVisible"), QStringLiteral("cmWinMainVisible")});
    QMenu *layouts = view->addMenu(QStringLiteral("窗口布局"));
    layouts->setObjectName(QStringLiteral("mnuLayout"));
    t.fill(layouts, {QStringLiteral("cmWinLayout_1"), QStringLiteral("cmWinLayout_2"), QStringLiteral("cmWinLayout_3"), QString(),
                     QStringLiteral("cmWinLayoutDefault")});
    view->addSeparator();
    // cmViewMainForm, cmViewSuspent and cmViewTasks are also among the names the tray menu fills
    // from this table.
    t.fill(view, {QStringLiteral("cmViewMainForm"), QStringLiteral("cmViewSuspent"), QStringLiteral("cmViewTasks")});
    QMenu *toolBars = view->addMenu(QStringLiteral("工具栏"));
    toolBars->setObjectName(QStringLiteral("mnuToolBars"));
    // The toolbars' own toggle actions are used, so these entries follow each bar's visibility
    // without going through the table.
    for (QToolBar *bar : {toolBar(QStringLiteral("tlbMain")), toolBar(QStringLiteral("tlbDoc"))})
        toolBars->addAction(bar->toggleViewAction());

    t.fill(menu(QStringLiteral("mnuTool")), {QStringLiteral("cmToolAutoDown"), QStringLiteral("cmToolAutoDownSet"), QString(),
                                             QStringLiteral("cmToolInnerLink"), QStringLiteral("cmToolLinkAutoDownload"), QString(),
                                             QStringLiteral("cmToolSkin"), QStringLiteral("cmToolOptions")});
    // Only the three visibility commands go onto the main toolbar.
    QToolBar *bar = toolBar(QStringLiteral("tlbMain"));
    bar->addAction(t.action(QStringLiteral("cmWinTreeVisible")));
    bar->addAction(t.action(QStringLiteral("cmWinBrowVisible")));
    bar->addAction(t.action(QStringLiteral("cmWinMainVisible")));
}

} // namespace kestrum::ui
