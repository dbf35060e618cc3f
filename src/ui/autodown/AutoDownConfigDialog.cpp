/*
 * Edits the automatic download settings in a dialog: the start-up and timed-run switches with
 * their interval, and a checkable tree of the command file's catalogue in which each node keeps
 * its own target folder. Tree items map to TAutoDownNode entries held in m_nodes. The items' check
 * marks are copied back into those nodes only when save runs, so closing without saving leaves
 * both the cabinet and TGlobal untouched. save writes the cabinet first and changes the global
 * settings only after that write succeeds. installAutoDownSettings binds the menu command, which
 * opens the dialog only on an open, idle cabinet.
 */
#include "AutoDownConfigDialog.h"

#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/LongWork.h"
#include "store/FolderFunctions.h"
#include "store/dmData.h"
#include "tree/FolderChooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

} // namespace

// Can throw Error from the catalogue load, so a caller must construct it inside a try, as
// installAutoDownSettings does.
TfrmDownCmdConf::TfrmDownCmdConf(PanelContext &context, const QString &commandFile, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_actions(new ActionTable(this))
    , m_tree(new QTreeWidget)
{
    setObjectName(QStringLiteral("frmDownCmdConf"));
    setWindowTitle(QStringLiteral("新闻下载设置"));
    setSizeGripEnabled(true);
    const TGlobal &g = TGlobal::instance();

    // The catalogue first: a bad command file keeps the dialog from opening at all.
    const TXMLAutoDownCmdType commands = TXMLAutoDownCmdType::load(commandFile);
    Connection &connection = context.connection();
    // The lambda captures the connection by reference and is handed to fillTree so that folder ids
    // can be turned into the paths shown in the tree's second column.
    m_nodes = AutoDownConfig::fillTree(commands, connection, g.defaultDirId(),
                                       [&connection](int id) { return folderPath(connection, id); });

    m_onStart = checkBox(QStringLiteral("chkAutoDownOnStart"), QStringLiteral("在启动时自动下载新闻"), g.autoDownOnStart);
    m_useAutoDown = checkBox(QStringLiteral("chkUseAutoDown"), QStringLiteral("每隔"), g.useAutoDown);
    m_interval = new QSpinBox;
    m_interval->setObjectName(QStringLiteral("edtAutoDownInterval"));
    m_interval->setRange(0, 2000);
    m_interval->setToolTip(QStringLiteral("为 0 时不定时下载"));
    // The stored interval is clamped into the spin box's range before it is shown, so a stored
    // 2500 appears as 2000 and -3 as 0; saving then writes the clamped value back.
    m_interval->setValue(qBound(0, g.autoDownInterval, 2000));
    // The spin box starts enabled only when timed runs are on, and then follows the check box
    // through the toggled connection below.
    m_interval->setEnabled(m_useAutoDown->isChecked());
    connect(m_useAutoDown, &QCheckBox::toggled, m_interval, &QWidget::setEnabled);
    auto *intervalRow = new QHBoxLayout;
    intervalRow->addWidget(m_useAutoDown);
    intervalRow->addWidget(m_interval);
    intervalRow->addWidget(buddyLabel(QStringLiteral("lblAutoDownInterval"), QStringLiteral("分钟自动下载一次新闻"), m_interval), 1);

    m_tree->setObjectName(QStringLiteral("trvAutoDownCmd"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({QStringLiteral("内容"), QStringLiteral("存放位置")});
    m_tree->header()->resizeSection(0, 150);
    m_tree->header()->resizeSection(1, 180);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    LanguageWalker::markAsData(m_tree);
    // addNodes stores pointers to elements of m_nodes, so m_nodes must not be resized or reordered
    // afterwards or those pointers would dangle.
    addNodes(nullptr, m_nodes);
    m_tree->expandAll();
    // Selecting the first top-level item gives the actions a focused node from the start; with an
    // empty catalogue nothing is selected and all three actions stay disabled.
    if (m_tree->topLevelItemCount())
        m_tree->setCurrentItem(m_tree->topLevelItem(0));

    m_actions->add({
        {.name = QStringLiteral("cmSetDir"), .caption = QStringLiteral("设置存放文件夹"), .shortcut = QKeySequence(Qt::Key_F2),
         .run = [this] { chooseFolder(); },
         .enabled = [this] {
             const TAutoDownNode *node = focusedNode();
             // Only class nodes that have directory pages may get a folder; chooseFolder repeats
             // this same test itself.
             return node && node->kind == TAutoDownNode::Class && node->hasDirPages();
         }},
        {.name = QStringLiteral("cmDownload"), .caption = QStringLiteral("下载"), .run = [this] { setFocusedChecked(true); },
         .enabled = [this] { return focusedNode() != nullptr; }},
        {.name = QStringLiteral("cmNotDownload"), .caption = QStringLiteral("不下载"), .run = [this] { setFocusedChecked(false); },
         .enabled = [this] { return focusedNode() != nullptr; }},
    });
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmAutoDownCmd"));
    m_actions->fill(menu, {QStringLiteral("cmSetDir"), QString(), QStringLiteral("cmDownload"), QStringLiteral("cmNotDownload")});
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint &at) {
        // A right click first moves the current item to the row under the cursor, so the menu's
        // actions act on that row; on empty space the current item stays as it was.
        if (QTreeWidgetItem *item = m_tree->itemAt(at))
            m_tree->setCurrentItem(item);
        menu->popup(m_tree->viewport()->mapToGlobal(at));
    });
    // The enabled callbacks depend on the focused node, so each change of current item asks the
    // table to re-evaluate them.
    connect(m_tree, &QTreeWidget::currentItemChanged, m_actions, &ActionTable::scheduleUpdate);
    // Double-click or Enter on a row opens the folder chooser only where cmSetDir is enabled;
    // elsewhere activation does nothing.
    connect(m_tree, &QTreeWidget::itemActivated, this, [this] {
        if (m_actions->action(QStringLiteral("cmSetDir"))->isEnabled())
            chooseFolder();
    });

    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("设置"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton *close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnClose"));
    // The default button runs save rather than accept, so the dialog closes only after a
    // successful write.
    connect(ok, &QPushButton::clicked, this, &TfrmDownCmdConf::save);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_onStart);
    layout->addLayout(intervalRow);
    layout->addWidget(buddyLabel(QStringLiteral("lblAutoDownCmd"), QStringLiteral("新闻下载内容"), m_tree));
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);
    resize(400, 420);
    // The first item was selected before currentItemChanged was connected, so the enabled states
    // are evaluated once here by hand.
    m_actions->updateNow();
    LanguageWalker::apply(this);
}

void TfrmDownCmdConf::addNodes(QTreeWidgetItem *parent, QList<TAutoDownNode> &nodes)
{
    // Items are created in node order and recursed depth first, so the tree mirrors the nesting of
    // the node list; each node is taken by reference from the list itself, which is what makes the
    // stored pointer point into m_nodes.
    for (TAutoDownNode &node : nodes) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, node.name);
        item->setText(1, node.folderPath);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
        m_nodeOf.insert(item, &node);
        addNodes(item, node.children);
    }
}

TAutoDownNode *TfrmDownCmdConf::focusedNode() const
{
    // QHash::value yields a null pointer for an item that is not in the map, including a null
    // current item, so callers get null when nothing is focused.
    return m_nodeOf.value(m_tree->currentItem());
}

void TfrmDownCmdConf::chooseFolder()
{
    TAutoDownNode *node = focusedNode();
    if (!node || node->kind != TAutoDownNode::Class || !node->hasDirPages())
        return;
    int folder = node->folder;
    QString path;
    // A cancelled chooser returns false, and the node and its row keep their old folder.
    if (!FolderChooser::chooseFolder(this, m_context.folderTree(), &folder, &path, &m_context.connection()))
        return;
    // Only the in-memory node and the visible column change here; the cabinet gets the new folder
    // when save writes m_nodes.
    node->folder = folder;
    node->folderPath = path;
    m_tree->currentItem()->setText(1, path);
}

void TfrmDownCmdConf::setFocusedChecked(bool checked)
{
    // Changes only the item's check mark; the node's checked flag catches up in save.
    if (QTreeWidgetItem *item = m_tree->currentItem())
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmDownCmdConf::save()
{
    // Copies every item's check mark into its node, so what is written matches the tree, including
    // marks set by clicks or by the context menu.
    for (auto it = m_nodeOf.cbegin(); it != m_nodeOf.cend(); ++it)
        it.value()->checked = it.key()->checkState(0) == Qt::Checked;
    // The cabinet first: when its rows cannot be written, nothing at all changes.
    try {
        // A busy cabinet or a failed write both end in the message with the dialog still open; the
        // global settings below are left as they were.
        TBusyState::instance().requireIdle();
        AutoDownConfig::save(m_context.connection(), m_nodes);
    } catch (const Error &e) {
        Dialogs::critical(this, m_context.windowCaption(), e.message());
        return;
    }
    TGlobal &g = TGlobal::instance();
    g.useAutoDown = m_useAutoDown->isChecked();
    g.autoDownOnStart = m_onStart->isChecked();
    g.autoDownInterval = m_interval->value();
    // Announced only after all three settings are assigned, so listeners read the new values.
    m_context.tellAutoDownloadChanged();
    accept();
}

void installAutoDownSettings(PanelContext &context)
{
    context.setCommand(QStringLiteral("cmToolAutoDownSet"), [&context] {
        // The choices live in the cabinet, and a running operation may be reading them.
        if (!context.cabinetOpen())
            return;
        // Catches the Error from requireIdle and from the dialog's constructor, such as a missing
        // or malformed command file, and shows it instead of opening the dialog.
        try {
            TBusyState::instance().requireIdle();
            // The dialog lives on the stack and is destroyed when this lambda returns.
            TfrmDownCmdConf dialog(context, TXMLAutoDownCmdType::defaultFile(), context.dialogParent());
            Dialogs::exec(dialog);
        } catch (const Error &e) {
            Dialogs::critical(context.dialogParent(), context.windowCaption(), e.message());
        }
    });
}

} // namespace kestrum::ui
