/*
 * Registers the cabinet menu's actions and runs them. Each command first checks whether background
 * work holds the cabinet, asks for a file where needed, and checks again. It then closes the open
 * cabinet and opens the chosen one under a wait cursor, showing any engine error in a dialog.
 * Compaction and the password change rewrite the file in place while IndexBuildPause holds the
 * index build. The reopen actions map one to one onto slots of the global recent list, and
 * refreshRecent keeps their captions in step whenever the action table reports an update.
 */
#include "CabinetCommands.h"
#include "common/LanguageWalker.h"
#include "common/WaitCursor.h"

#include "MainWindow.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/LongWork.h"
#include "core/Paths.h"
#include "dialogs/CabinetPasswordDialog.h"
#include "dialogs/PopMsgWindow.h"
#include "store/CabinetMaintenance.h"
#include "store/Connection.h"
#include "store/dmData.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

namespace kestrum::ui {

namespace {

// One reopen action per recent-list slot, so the menu never offers more entries than the list
// holds.
constexpr int kReopenSlots = TGlobal::RecentCount;

// Empty when no global object exists yet or the slot is past the end of the list (QList::value
// gives a default then). An empty entry hides its action.
QString recentEntry(int slot)
{
    return TGlobal::exists() ? TGlobal::instance().recentList().value(slot) : QString();
}

// A rewrite of the open cabinet needs the file to itself, and the background index build holds
// a connection of its own: the build waits for the rewrite and then goes on in the rewritten
// file (with its new key after a password change). A build the user stopped stays stopped.
class IndexBuildPause
{
public:
    // The running state is sampled once, here. A null DATA counts as not running, and the object
    // then does nothing in either direction.
    explicit IndexBuildPause(TdmData *data) : m_data(data), m_wasRunning(data && data->indexBuilder().isRunning())
    {
        if (m_wasRunning)
            m_data->indexBuilder().stop();
    }
    // There is no restart if the rewrite left the cabinet closed. A restarted build is given the
    // connection the cabinet has now, not the one it held before the pause.
    ~IndexBuildPause()
    {
        if (m_wasRunning && m_data->isOpen())
            m_data->indexBuilder().start(m_data->connection());
    }
    IndexBuildPause(const IndexBuildPause &) = delete;
    IndexBuildPause &operator=(const IndexBuildPause &) = delete;

private:
    TdmData *m_data;
    bool m_wasRunning;
};

QString reopenName(int slot)
{
    return QStringLiteral("cmCabinetReopen_%1").arg(slot);
}

// Compares canonical paths so that two spellings of one file match. canonicalFilePath is empty for
// a file that does not exist, so a new target never matches.
bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The text of an error of any kind the engine may raise.
template <typename Work>
bool runReporting(Work &&work, QString *error)
{
    // Error is caught before std::exception; an exception of any other type passes through to the
    // caller. On false, ERROR holds the text.
    try {
        work();
        return true;
    } catch (const Error &e) {
        *error = e.message();
    } catch (const std::exception &e) {
        *error = QString::fromLocal8Bit(e.what());
    }
    return false;
}

} // namespace

CabinetCommands::CabinetCommands(MainWindow &main)
    : QObject(&main)
    , m_main(main)
{
    ActionTable &table = m_main.actions();
    // Actions given this rule are disabled while no cabinet is open; close, exit and the reopen
    // entries have no such rule.
    const auto withCabinet = [this] { return m_main.cabinetOpen(); };
    table.add({
        {.name = QStringLiteral("cmCabinetNew"), .caption = QStringLiteral("新建..."), .hint = QStringLiteral("新建文件柜"),
         .icon = QStringLiteral("document-new"), .run = [this] { newCabinet(); }},
        {.name = QStringLiteral("cmCabinetOpen"), .caption = QStringLiteral("打开..."), .hint = QStringLiteral("打开文件柜"),
         .shortcut = QKeySequence::Open, .icon = QStringLiteral("document-open"), .run = [this] { openCabinet(); }},
        // Without an open cabinet there is nothing to copy or compact.
        {.name = QStringLiteral("cmCabinetSaveAs"), .caption = QStringLiteral("另存为..."), .hint = QStringLiteral("文件柜另存为"),
         .icon = QStringLiteral("document-save-as"), .run = [this] { saveCabinetAs(); }, .enabled = withCabinet},
        {.name = QStringLiteral("cmCabinetClose"), .caption = QStringLiteral("关闭"), .hint = QStringLiteral("关闭文件柜"),
         .icon = QStringLiteral("document-close"), .run = [this] { closeCabinet(); }},
        {.name = QStringLiteral("cmCabinetCompact"), .caption = QStringLiteral("压缩"), .hint = QStringLiteral("压缩文件柜"),
         .run = [this] { compactCabinet(); }, .enabled = withCabinet},
        {.name = QStringLiteral("cmCabinetSetPwd"), .caption = QStringLiteral("设置口令..."),
         .icon = QStringLiteral("dialog-password"), .run = [this] { changePassword(); }, .enabled = withCabinet},
    });
    QStringList reopenNames;
    // The reopen actions get no caption here: refreshRecent sets it from the recent list, and the
    // visible rule hides slots that are empty.
    for (int slot = 0; slot < kReopenSlots; ++slot) {
        QAction *action = table.add(TActionDef{
            .name = reopenName(slot),
            .run = [this, slot] { reopenCabinet(slot); },
            .visible = [slot] { return !recentEntry(slot).isEmpty(); },
        });
        LanguageWalker::markAsData(action);   // the caption is a path
        reopenNames << reopenName(slot);
    }
    table.add(TActionDef{
        .name = QStringLiteral("cmExit"),
        .caption = QStringLiteral("退出"),
        .hint = QStringLiteral("退出"),
        .shortcut = QKeySequence::Quit,
        .icon = QStringLiteral("application-exit"),
        .run = [this] { m_main.close(); },
    });

    QMenu *menu = m_main.menu(QStringLiteral("mnuCabinet"));
    table.fill(menu, {QStringLiteral("cmCabinetNew"), QStringLiteral("cmCabinetOpen"), QStringLiteral("cmCabinetSaveAs"),
                      QStringLiteral("cmCabinetClose"), QStringLiteral("cmCabinetCompact"), QStringLiteral("cmCabinetSetPwd"),
                      QString()});
    m_reopenMenu = menu->addMenu(QIcon::fromTheme(QStringLiteral("document-open-recent")), QStringLiteral("最近打开"));
    m_reopenMenu->setObjectName(QStringLiteral("mnuReopen"));
    table.fill(m_reopenMenu, reopenNames);
    table.fill(menu, {QStringLiteral("cmExit")});
    // Captions follow the recent list each time the table re-evaluates its rules; the direct call
    // fills them once at start.
    connect(&table, &ActionTable::updated, this, &CabinetCommands::refreshRecent);
    refreshRecent();
}

// Besides the global busy state, only a task that is downloading counts; a queued task does not
// block closing or replacing the cabinet.
bool CabinetCommands::cabinetBusy() const
{
    // A search, import, export or automatic run holds the connection as well.
    if (TBusyState::instance().isBusy())
        return true;
    const TTaskList *list = m_main.taskList();
    if (!list)
        return false;
    const auto &tasks = list->tasks();
    return std::any_of(tasks.begin(), tasks.end(),
                       [](const TDownloadTask *t) { return t->state() == TDownloadTask::Downloading; });
}

// Stricter than cabinetBusy: any task that has not finished, whether queued or downloading, blocks
// a password change.
bool CabinetCommands::passwordBusy() const
{
    if (cabinetBusy())
        return true;
    const TTaskList *list = m_main.taskList();
    if (!list)
        return false;
    const auto &tasks = list->tasks();
    return std::any_of(tasks.begin(), tasks.end(), [](const TDownloadTask *t) { return !t->isFinished(); });
}

void CabinetCommands::refreshRecent()
{
    bool any = false;
    for (int slot = 0; slot < kReopenSlots; ++slot) {
        const QString path = recentEntry(slot);
        QAction *action = m_main.actions().action(reopenName(slot));
        // "&" in a path is a character, not a mnemonic.
        const QString caption = QString(path).replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (action->text() != caption) {   // the rules run every second; menus relayout on change
            action->setText(caption);
            action->setToolTip(path);
        }
        any = any || !path.isEmpty();
    }
    // The whole submenu is disabled when every slot is empty.
    m_reopenMenu->menuAction()->setEnabled(any);
}

// Shows the message and returns true, so each command can use it as a one-line guard.
bool CabinetCommands::refusedWhileBusy(const char *key)
{
    if (!cabinetBusy())
        return false;
    Dialogs::information(&m_main, m_main.windowCaption(), lang(key));
    return true;
}

QString CabinetCommands::askCabinetFile(bool save, const char *titleKey)
{
    // The filter is written in pipe-separated description|pattern pairs and converted for Qt:
    // cabinet files first, then all files.
    const QString filter = Dialogs::qtFilter(lang("Str_1") + QStringLiteral("|*.cbt|") + lang("Str_2") + QStringLiteral("|*.*"));
    const QString title = lang(titleKey);
    if (!save)
        return Dialogs::openFileName(&m_main, title, Paths::dataDir(), filter);
    QString path = Dialogs::saveFileName(&m_main, title, Paths::dataDir(), filter);
    // A name typed without an extension gets .cbt, so "notes" becomes "notes.cbt" while
    // "notes.bak" keeps its own suffix.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".cbt");
    return path;
}

bool CabinetCommands::confirmOverwrite(const QString &path)
{
    // A path that does not exist yet needs no question.
    if (!QFileInfo::exists(path))
        return true;
    return Dialogs::question(&m_main, m_main.windowCaption(), lang("Str_4")) == QMessageBox::Yes;
}

void CabinetCommands::showError(const QString &text)
{
    Dialogs::critical(&m_main, m_main.windowCaption(), text);
}

// Returns false only after the error has been shown, so callers need not report it again.
bool CabinetCommands::openReporting(const QString &path)
{
    QString error;
    if (runReporting([&] { m_main.openCabinetFile(path); }, &error))
        return true;
    showError(error);
    return false;
}

// The old cabinet is closed before the open is tried, so a failed open leaves no cabinet open.
bool CabinetCommands::switchTo(const QString &path)
{
    if (path.isEmpty())
        return false;
    WaitCursor wait;
    m_main.closeCurrentCabinet();
    return openReporting(path);
}

void CabinetCommands::newCabinet()
{
    if (refusedWhileBusy("Str_60"))
        return;
    const QString path = askCabinetFile(true, "Str_3");
    // Checked again after the dialog, since a capture may have started while the file dialog was
    // open.
    if (path.isEmpty() || !confirmOverwrite(path) || refusedWhileBusy("Str_60"))
        return;
    WaitCursor wait;
    // The current cabinet is closed before creation is tried, so a failed creation also leaves no
    // cabinet open.
    m_main.closeCurrentCabinet();
    QString error;
    if (!runReporting([&] { m_main.createCabinetFile(path); }, &error)) {
        showError(error);
        return;
    }
    // A file that was created but fails to open is reported by openReporting.
    openReporting(path);
}

void CabinetCommands::openCabinet()
{
    if (refusedWhileBusy("Str_61"))
        return;
    const QString path = askCabinetFile(false, "Str_5");
    if (path.isEmpty() || refusedWhileBusy("Str_61"))
        return;
    switchTo(path);
}

void CabinetCommands::reopenCabinet(int slot)
{
    if (refusedWhileBusy("Str_61"))
        return;
    // The path as listed: a name may begin or end with a blank on this system. A missing file
    // is reported by the open.
    switchTo(recentEntry(slot));
}

void CabinetCommands::saveCabinetAs()
{
    if (refusedWhileBusy("Str_62") || !m_main.cabinetOpen())
        return;
    // Read while the cabinet is still open, since the connection's path is needed after
    // closeCurrentCabinet.
    const QString source = m_main.connection().path();
    const QString target = askCabinetFile(true, "Str_6");
    // The open check is repeated too, since the cabinet may have been closed while the dialog ran.
    if (target.isEmpty() || !confirmOverwrite(target) || refusedWhileBusy("Str_62") || !m_main.cabinetOpen())
        return;
    WaitCursor wait;
    // Onto itself there is nothing to copy: the same file opens again.
    const bool onItself = sameFile(source, target);
    // The copy is made from the closed file. After a failed copy the source is reopened, so the
    // user is not left without a cabinet.
    m_main.closeCurrentCabinet();
    if (!onItself && !copyCabinetFile(source, target)) {
        // Opening TARGET now would show whatever was there before as if it were the copy.
        showError(langArg("MsgSaveAsFailed", {target}));
        openReporting(source);
        return;
    }
    openReporting(target);
}

void CabinetCommands::closeCabinet()
{
    if (refusedWhileBusy("Str_55"))
        return;
    WaitCursor wait;
    m_main.closeCurrentCabinet();
}

void CabinetCommands::compactCabinet()
{
    if (refusedWhileBusy("Str_63") || !m_main.cabinetOpen())
        return;
    QString error;
    {
        WaitCursor wait;
        m_main.showStatus(lang("Str_7"));
        TfrmPopMsg pleaseWait(lang("Str_57"), &m_main);
        pleaseWait.showNow();
        // Declared last in the block, so it is destroyed first: the build restarts before the wait
        // message and cursor go away.
        const IndexBuildPause pause(m_main.data());
        // The error is only collected here and shown after the block, once the wait message and
        // cursor are gone.
        runReporting([&] { kestrum::compactCabinet(m_main.connection()); }, &error);
    }
    if (!error.isEmpty())
        showError(error);
    // A failed rewrite may leave the cabinet closed; closing again clears the panels.
    if (!m_main.cabinetOpen())
        m_main.closeCurrentCabinet();   // the panels must not show a cabinet that is gone
}

void CabinetCommands::changePassword()
{
    if (passwordBusy()) {
        Dialogs::information(&m_main, m_main.windowCaption(), lang("Str_27"));
        return;
    }
    if (!m_main.cabinetOpen())
        return;
    // The dialog is told whether the cabinet already has a password.
    TfrmCabinetPassword dialog(m_main.connection().isProtected(), &m_main);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    if (passwordBusy()) {   // a task may have been queued while the dialog was open
        Dialogs::information(&m_main, m_main.windowCaption(), lang("Str_27"));
        return;
    }
    if (!m_main.cabinetOpen())
        return;
    Connection &connection = m_main.connection();
    // A wrong old password is refused before any rewrite starts, with no index pause taken.
    if (!isCabinetPassword(connection, dialog.oldPassword().trimmed())) {
        Dialogs::information(&m_main, m_main.windowCaption(), lang("Str_50"));
        return;
    }
    QString error;
    {
        WaitCursor wait;
        const IndexBuildPause pause(m_main.data());
        // m_kdf sets the key derivation cost for the new password, so tests can lower it through
        // setKeyCost.
        runReporting([&] { changeCabinetPassword(connection, dialog.oldPassword(), dialog.newPassword(), m_kdf); },
                     &error);
    }
    if (!error.isEmpty())
        showError(langArg("MsgPwdNotChanged", {error}));
    if (!m_main.cabinetOpen())
        m_main.closeCurrentCabinet();
}

} // namespace kestrum::ui
