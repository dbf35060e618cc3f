// The cabinet commands driven through the main window's actions, every dialog answered through
// the dialog wrapper: new, open, reopen and the recent list, save as, close, compact, the
// password dialog, the busy rules with real capture tasks, and the help commands.
#include "HttpTestServer.h"
#include "TestHome.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "store/CabinetMaintenance.h"
#include "store/CabinetSession.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "store/vfs/CabinetVfs.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LanguageWalker.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/CabinetPasswordDialog.h"
#include "ui/dialogs/HelpCommands.h"
#include "ui/dialogs/InputPwdDialog.h"
#include "ui/dialogs/PopMsgWindow.h"
#include "ui/main/CabinetCommands.h"
#include "ui/main/IndexProgress.h"
#include "ui/main/MainWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace kestrum;
namespace Dialogs = kestrum::ui::Dialogs;

namespace {

// The main window prepared on the default cabinet of a fresh home, with a task list of its own.
struct Session
{
    // Members are destroyed in reverse order, so the home folder outlives everything that writes
    // into it.
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    TTaskList tasks;
    std::unique_ptr<ui::MainWindow> window;

    Session()
    {
        settings.tasksInterval = 20;
        settings.downRetryTimes = 0;
        settings.renderSinglePages = false;   // captured as sent: no browser engine in these tests
        // Test mode is set before the window is built, so boxes raised while it prepares go
        // through the wrapper and are recorded.
        Dialogs::resetTestState();
        Dialogs::setTestMode(true);
        window = std::make_unique<ui::MainWindow>(&data);
        window->setTaskList(&tasks);
        window->prepare();
        // The lowest key-derivation cost keeps each password set or open in these tests short.
        window->findChild<ui::CabinetCommands *>()->setKeyCost(cabvfs::KdfParams::minimal());
        // Drops whatever the preparation showed, so a test's first messages() call holds only its
        // own boxes.
        Dialogs::takeShown();
    }
    ~Session()
    {
        window.reset();   // before the task list it was handed
    }

    bool trigger(const QString &name) { return window->actions().trigger(name); }
    // Empty when no cabinet is open, so a closed state compares unequal to any path.
    QString openPath() { return data.isOpen() ? data.connection().path() : QString(); }
    // A new empty cabinet in the home folder.
    QString cabinet(const QString &name) const
    {
        // The file is only copied from the template, not opened; tests open it through commands or
        // list it as recent.
        const QString path = home.file(name);
        TCabinetSession::copyTemplate(path);
        return path;
    }
    int count(const QString &table)
    {
        // Returns -1 when the query yields no row, which keeps that case apart from a real count
        // of 0.
        Statement st(data.connection(), QStringLiteral("SELECT count(*) FROM ") + table);
        return st.step() ? st.intValue(0) : -1;
    }
    QStringList reopenCaptions()
    {
        // Visibility of the four reopen slots is refreshed first. Hidden slots are skipped, so the
        // list holds one caption per recent entry that is shown.
        window->actions().updateNow();
        QStringList out;
        for (int i = 0; i < 4; ++i) {
            QAction *a = window->actions().action(QStringLiteral("cmCabinetReopen_%1").arg(i));
            if (a->isVisible())
                out << a->text();
        }
        return out;
    }
};

// Answers the next password dialog: fills the fields and presses OK, once per confirmation
// given (the first ones may be refused by the dialog). Records what the dialog showed.
struct PasswordAnswer
{
    bool oldEnabled = false;
    int newMaxLength = 0;
    // The dialog's result right after each OK click: Rejected while it refuses and stays open,
    // Accepted once it closes.
    QList<int> resultAfterEachOk;
};

void answerPassword(const QString &oldPassword, const QString &newPassword, const QStringList &confirmations,
                    PasswordAnswer *seen = nullptr)
{
    // The lambda copies the strings and the pointer, because it runs only when a command later
    // opens the dialog; seen must stay alive until then.
    Dialogs::queueDialog([=](QDialog &d) {
        auto *oldField = d.findChild<QLineEdit *>(QStringLiteral("edtOldPwd"));
        auto *newField = d.findChild<QLineEdit *>(QStringLiteral("edtNewPwd"));
        if (seen) {
            seen->oldEnabled = oldField->isEnabled();
            seen->newMaxLength = newField->maxLength();
        }
        oldField->setText(oldPassword);
        newField->setText(newPassword);
        // Each confirmation replaces the confirm field and presses OK again. For example, {"abd",
        // "abc"} with the new password "abc" gives Rejected, then Accepted.
        for (const QString &confirm : confirmations) {
            d.findChild<QLineEdit *>(QStringLiteral("edtConfirmPwd"))->setText(confirm);
            d.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            if (seen)
                seen->resultAfterEachOk << d.result();
        }
        // The final result is what the wrapper hands back to the command that showed the dialog.
        return d.result();
    });
}

// The boxes shown since the last call, as "title\ntext"; message boxes are left unanswered
// (test mode closes them with OK).
QStringList messages()
{
    QStringList shown = Dialogs::takeShown();
    // Entries marked "unanswered: " are dropped, so comparisons see only the boxes themselves.
    shown.removeIf([](const QString &s) { return s.startsWith(QLatin1String("unanswered: ")); });
    return shown;
}

QString message(const char *key)
{
    // Builds the "title\ntext" form that takeShown records: the application title, a line break,
    // then the text for key.
    return lang("AppTitle") + QLatin1Char('\n') + lang(key);
}

bool shownContains(const QStringList &shown, const QString &text)
{
    // A substring match, so a recorded box counts when its text contains the expected text
    // anywhere.
    return std::any_of(shown.begin(), shown.end(), [&](const QString &s) { return s.contains(text); });
}

TDownloadTask *addTask(Session &s, const QString &url)
{
    // Each task files into folder 1 and is handed the session's task list, which the tests then
    // drive.
    TDownloadTask::Options o;
    o.url = url;
    o.title = QStringLiteral("task");
    o.folderId = 1;
    return new TDownloadTask(o, s.data, &s.tasks);
}

ui::TfrmPopMsg *pleaseWaitWindow()
{
    // Returns the first top-level TfrmPopMsg, or null once none is left.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *pop = qobject_cast<ui::TfrmPopMsg *>(w))
            return pop;
    return nullptr;
}

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the slot, in the order the desktop services passed them.
    QList<QUrl> opened;
public Q_SLOTS:
    // Named open to match the slot name given to setUrlHandler, which calls it with the URL.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestUiCabinet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void menuHoldsTheCommandsInOrder()
    {
        Session s;
        QStringList names;
        // Separators become "-" and a submenu entry becomes its menu's object name, so the list
        // shows the exact layout.
        for (QAction *a : s.window->menu(QStringLiteral("mnuCabinet"))->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->menu()->objectName() : a->objectName());
        QCOMPARE(names, (QStringList{QStringLiteral("cmCabinetNew"), QStringLiteral("cmCabinetOpen"), QStringLiteral("cmCabinetSaveAs"),
                                     QStringLiteral("cmCabinetClose"), QStringLiteral("cmCabinetCompact"),
                                     QStringLiteral("cmCabinetSetPwd"), QStringLiteral("-"), QStringLiteral("mnuReopen"),
                                     QStringLiteral("cmExit")}));
        // The reopen submenu holds four slot actions here, whatever is shown.
        QCOMPARE(s.window->findChild<QMenu *>(QStringLiteral("mnuReopen"))->actions().size(), 4);
        QStringList help;
        for (QAction *a : s.window->menu(QStringLiteral("mnuHelp"))->actions())
            if (!a->isSeparator())
                help << a->objectName();
        QCOMPARE(help, (QStringList{QStringLiteral("cmHelpTopics"), QStringLiteral("cmHelpHome"), QStringLiteral("cmHelpEmail"),
                                    QStringLiteral("cmHelpAbout")}));
        QCOMPARE(s.window->actions().action(QStringLiteral("cmHelpTopics"))->shortcut(), QKeySequence(Qt::Key_F1));
    }

    void newCabinetAsksBeforeReplacingAFile()
    {
        Session s;
        const QString original = s.openPath();
        // The target is a plain file that is not a cabinet, inside a folder made first.
        const QString target = s.home.file(QStringLiteral("sub/old.cbt"));
        QDir().mkpath(s.home.file(QStringLiteral("sub")));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a cabinet yet");
        }
        Dialogs::queueFileName(target);
        // Answering No keeps the cabinet that was open; Str_4 must be among the boxes shown.
        Dialogs::queueAnswer(QMessageBox::No);
        QVERIFY(s.trigger(QStringLiteral("cmCabinetNew")));
        QVERIFY(shownContains(messages(), lang("Str_4")));
        QCOMPARE(s.openPath(), original);

        Dialogs::queueFileName(target);
        // Answering Yes makes a new cabinet at the target. It opens, names the window and holds no
        // documents.
        Dialogs::queueAnswer(QMessageBox::Yes);
        QVERIFY(s.trigger(QStringLiteral("cmCabinetNew")));
        QCOMPARE(s.openPath(), target);
        QCOMPARE(s.window->windowTitle(), TCabinetSession::caption(target));
        QCOMPARE(s.count(QStringLiteral("TDoc")), 0);
        // No override cursor may be left set once the command returns.
        QVERIFY(!QApplication::overrideCursor());

        // A name typed without an extension gets ".cbt"; missing folders are made.
        Dialogs::queueFileName(s.home.file(QStringLiteral("deep/er/fresh")));
        // No answer is queued here, since nothing exists at the target to be replaced.
        QVERIFY(s.trigger(QStringLiteral("cmCabinetNew")));
        QCOMPARE(s.openPath(), s.home.file(QStringLiteral("deep/er/fresh.cbt")));
    }

    void openAndReopenKeepTheRecentListInCloseOrder()
    {
        Session s;
        const QString first = s.openPath();
        const QString x = s.cabinet(QStringLiteral("x.cbt"));
        const QString y = s.cabinet(QStringLiteral("y.cbt"));
        const QString z = s.cabinet(QStringLiteral("z & co.cbt"));
        // Each open closes the cabinet before it, and that cabinet enters the recent list at the
        // front.
        for (const QString &path : {x, y, z}) {
            Dialogs::queueFileName(path);
            QVERIFY(s.trigger(QStringLiteral("cmCabinetOpen")));
            QCOMPARE(s.openPath(), path);
        }
        // Opening lists nothing; closing does.
        QCOMPARE(s.settings.recentList(), (QStringList{y, x, first}));
        QVERIFY(s.trigger(QStringLiteral("cmCabinetClose")));
        QVERIFY(!s.data.isOpen());
        // Closing z puts it first; it was not in the list before.
        QCOMPARE(s.settings.recentList(), (QStringList{z, y, x, first}));
        s.window->actions().updateNow();
        QVERIFY(!s.window->actions().action(QStringLiteral("cmCabinetSetPwd"))->isEnabled());
        // Action texts treat & as a mnemonic marker, so the caption for "z & co.cbt" doubles it to
        // show a literal &.
        QCOMPARE(s.reopenCaptions(), (QStringList{QString(z).replace(QStringLiteral("&"), QStringLiteral("&&")), y, x, first}));

        // Reopening the newest entry keeps one entry for it.
        QVERIFY(s.trigger(QStringLiteral("cmCabinetReopen_0")));
        // Opening z from the list leaves its entry in place, so slot 2 still names x.
        QCOMPARE(s.openPath(), z);
        // Reopening x closes z, which goes to the front, where it already is, so no second entry
        // appears.
        QVERIFY(s.trigger(QStringLiteral("cmCabinetReopen_2")));
        QCOMPARE(s.openPath(), x);
        QCOMPARE(s.settings.recentList(), (QStringList{z, y, x, first}));
        QVERIFY(s.trigger(QStringLiteral("cmCabinetClose")));
        // Closing x moves it to the front and shifts the others down by one.
        QCOMPARE(s.settings.recentList(), (QStringList{x, z, y, first}));
        QVERIFY(!QApplication::overrideCursor());
    }

    void reopenOfAMissingFileReportsItWithNoCabinetOpen()
    {
        Session s;
        const QString gone = s.cabinet(QStringLiteral("gone.cbt"));
        // The list names a file that is removed before its slot is used.
        s.settings.setRecentList({gone});
        QVERIFY(QFile::remove(gone));
        QCOMPARE(s.reopenCaptions(), QStringList{gone});
        QVERIFY(s.trigger(QStringLiteral("cmCabinetReopen_0")));
        // ErrMsg_4, with the path filled in, is shown, and afterwards no cabinet is open, not even
        // the one open before.
        QVERIFY(shownContains(messages(), langArg("ErrMsg_4", {gone})));
        QVERIFY(!s.data.isOpen());
        QVERIFY(!QApplication::overrideCursor());
        // With one entry listed, slot 3 is hidden, so triggering it returns false.
        QVERIFY(!s.window->actions().trigger(QStringLiteral("cmCabinetReopen_3")));   // empty slot: hidden
    }

    void saveAsOpensTheCopyOnlyWhenItWasMade()
    {
        Session s;
        const QString source = s.openPath();
        // The source's folder count, used to show that the copy carries the same rows.
        const int folders = s.count(QStringLiteral("TDirectory"));

        const QString copy = s.home.file(QStringLiteral("copy.cbt"));
        Dialogs::queueFileName(copy);
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSaveAs")));
        QCOMPARE(s.openPath(), copy);
        QCOMPARE(s.count(QStringLiteral("TDirectory")), folders);
        // The switch closes the source, so the source heads the recent list.
        QCOMPARE(s.settings.recentList().value(0), source);

        // Onto itself: nothing to copy, the same file opens again without a complaint.
        Dialogs::queueFileName(copy);
        // The target now exists, so the replace question comes and is answered Yes.
        Dialogs::queueAnswer(QMessageBox::Yes);
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSaveAs")));
        QCOMPARE(s.openPath(), copy);
        // Only the part before the first colon is matched, so the check holds whatever path the
        // message names.
        QVERIFY(!shownContains(messages(), lang("MsgSaveAsFailed").section(QLatin1Char(':'), 0, 0)));

        // Copies that cannot be made: a folder in the way of the name, a file in the way of a
        // folder. The original cabinet comes back and the user is told.
        const QString blockedDir = s.home.file(QStringLiteral("taken.cbt"));
        QDir().mkpath(blockedDir);
        const QString notAFolder = s.home.file(QStringLiteral("copy.cbt/inside.cbt"));
        // A folder named taken.cbt is an existing target and gets a replace answer.
        // copy.cbt/inside.cbt does not exist, because copy.cbt is a file, so no answer is queued
        // for it.
        for (const QString &target : {blockedDir, notAFolder}) {
            Dialogs::queueFileName(target);
            if (QFileInfo::exists(target))
                Dialogs::queueAnswer(QMessageBox::Yes);
            QVERIFY(s.trigger(QStringLiteral("cmCabinetSaveAs")));
            QVERIFY2(shownContains(messages(), langArg("MsgSaveAsFailed", {target})), qPrintable(target));
            // After a failed copy, the cabinet that was open before comes back, here copy.cbt.
            QCOMPARE(s.openPath(), copy);
            QVERIFY(!QApplication::overrideCursor());
        }
    }

    void compactionKeepsTheRowsAndShowsThePleaseWaitWindow()
    {
        Session s;
        const QString path = s.openPath();
        {
            // 64 blobs of 16384 bytes (1 MiB in all) are written and dropped, leaving free space
            // for the compaction to reclaim.
            Statement(s.data.connection(), QStringLiteral("CREATE TABLE scratch (b BLOB)")).exec();
            for (int i = 0; i < 64; ++i)
                Statement(s.data.connection(), QStringLiteral("INSERT INTO scratch VALUES (randomblob(16384))")).exec();
            Statement(s.data.connection(), QStringLiteral("DROP TABLE scratch")).exec();
        }
        const int folders = s.count(QStringLiteral("TDirectory"));
        const int docs = s.count(QStringLiteral("TDoc"));
        // Closing puts everything in the file so its size can be measured; the file is reopened
        // before the command runs.
        s.data.connection().close();   // everything on disk, to measure
        const qint64 before = QFileInfo(path).size();
        s.data.connection().open(path);

        QString seenText;
        bool seenVisible = false;
        // Runs while the window is being painted, before the work starts.
        QTimer::singleShot(0, this, [&] {
            if (auto *w = pleaseWaitWindow()) {
                seenVisible = w->isVisible();
                seenText = w->text();
            }
        });
        QVERIFY(s.trigger(QStringLiteral("cmCabinetCompact")));
        // Both captures stay unset if the timer fired while no such window existed.
        QVERIFY(seenVisible);
        QCOMPARE(seenText, lang("Str_57"));
        // After the command, the window is gone, the cursor is restored and the cabinet is open
        // again with the same row counts.
        QVERIFY(!pleaseWaitWindow());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(s.data.isOpen());
        QCOMPARE(s.count(QStringLiteral("TDirectory")), folders);
        QCOMPARE(s.count(QStringLiteral("TDoc")), docs);
        s.data.connection().close();
        // Measured again with the file closed, the size must have shrunk.
        QVERIFY2(QFileInfo(path).size() < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(QFileInfo(path).size())));
    }

    void theIndexBuildShowsItsProgressAndPausesForACompaction()
    {
        Session s;
        // The statement below inserts 6000 documents with ids 1001 to 7000, each holding 2000 hex
        // characters of content. It writes through SQL, so none of them are indexed yet.
        Connection &c = s.data.connection();
        // Rows another program wrote: queued for the index, too many for a commit to take.
        Statement(c, QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
            "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FFormat, FFrom, FPath, FLabel, FCreateTime, "
            "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
            "SELECT 1000 + i, 1, 'doc ' || i, '.htm', 1, '', '', 0, 45000.5, 45000.5, 0, '', 0, 6, 0, '', "
            "CAST('<p>' || hex(randomblob(1000)) || '</p>' AS BLOB), '' FROM n")).exec();
        auto *progress = s.window->findChild<ui::IndexProgress *>(QStringLiteral("pnlIndexing"));
        QVERIFY(progress);
        auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("pbIndexing"));
        auto *button = progress->findChild<QToolButton *>(QStringLiteral("btnIndexing"));
        QVERIFY(bar && button);
        QVERIFY(!progress->isVisibleTo(s.window.get()));

        TIndexBuilder &builder = s.data.indexBuilder();
        builder.start(c);
        // The comma expression calls refresh() on every retry and then tests visibility.
        QTRY_VERIFY((progress->refresh(), progress->isVisibleTo(s.window.get())));
        QCOMPARE(button->text(), QStringLiteral("停止"));
        QVERIFY(!button->accessibleName().isEmpty());
        // Stopping leaves rows pending, changes the button text and keeps the panel visible.
        button->click();
        QTRY_VERIFY(!builder.isRunning());
        progress->refresh();
        QVERIFY(FullTextIndex::pendingCount(c, 1) > 0);
        QCOMPARE(button->text(), QStringLiteral("继续"));
        QVERIFY(progress->isVisibleTo(s.window.get()));

        // The compaction needs the file to itself: the running build waits for it, then goes on.
        button->click();
        // A second click resumes the build at once.
        QVERIFY(builder.isRunning());
        QVERIFY(s.trigger(QStringLiteral("cmCabinetCompact")));
        // The wrapper records no box, so the command did not refuse while the build ran.
        QCOMPARE(Dialogs::takeShown(), QStringList());
        QVERIFY(s.data.isOpen());
        // Allows up to 60 seconds for the build to finish all 6000 rows after the pause.
        QTRY_VERIFY_WITH_TIMEOUT(!builder.isRunning(), 60000);
        QCOMPARE(builder.error(), QString());
        progress->refresh();
        QVERIFY(!progress->isVisibleTo(s.window.get()));
        QCOMPARE(FullTextIndex::pendingCount(s.data.connection()), 0);
        QCOMPARE(FullTextIndex::check(s.data.connection()), QStringList());
    }

    void passwordIsSetChangedAndRemovedOnlyWhenTheDialogAgrees()
    {
        Session s;
        const QString path = s.openPath();

        // No password yet: the old field is disabled. A mismatch and blanks at either end are
        // refused by the dialog itself, which stays open until the entries agree.
        PasswordAnswer seen;
        // "abd" does not match and is refused; "abc" is then accepted on the second OK.
        answerPassword(QString(), QStringLiteral("abc"), {QStringLiteral("abd"), QStringLiteral("abc")}, &seen);
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
        QVERIFY(!seen.oldEnabled);
        QCOMPARE(seen.newMaxLength, ui::TfrmCabinetPassword::MaxPasswordLength);
        QCOMPARE(seen.resultAfterEachOk, (QList<int>{QDialog::Rejected, QDialog::Accepted}));
        // Str_30 must be among the boxes shown once the password is set.
        QVERIFY(shownContains(messages(), lang("Str_30")));
        QVERIFY(isCabinetPassword(s.data.connection(), QStringLiteral("abc")));
        // The file on disk is now classified as protected, not only the open connection.
        QCOMPARE(cabvfs::classify(QFile::encodeName(path).toStdString()), cabvfs::FileKind::Protected);

        // A new password with a leading or a trailing blank is refused on its only OK. The dialog
        // then ends Rejected, and "abc" stays.
        for (const QString &blanks : {QStringLiteral(" xyz"), QStringLiteral("xyz ")}) {
            PasswordAnswer refused;
            answerPassword(QStringLiteral("abc"), blanks, {blanks}, &refused);
            QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
            QVERIFY(refused.oldEnabled);
            QCOMPARE(refused.resultAfterEachOk, QList<int>{QDialog::Rejected});
            QVERIFY(shownContains(messages(), lang("MsgPwdBlanks")));
            QVERIFY(isCabinetPassword(s.data.connection(), QStringLiteral("abc")));
        }

        // The old password must be the one the cabinet was opened with (blanks around it are
        // dropped as the prompt drops them).
        answerPassword(QStringLiteral("ABC"), QStringLiteral("new"), {QStringLiteral("new")});
        // "ABC" differs in case from "abc", so Str_50 is shown and the password stays.
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
        QVERIFY(shownContains(messages(), lang("Str_50")));
        QVERIFY(isCabinetPassword(s.data.connection(), QStringLiteral("abc")));
        // " abc " is trimmed to the password the cabinet was opened with, and is accepted.
        answerPassword(QStringLiteral(" abc "), QStringLiteral("new"), {QStringLiteral("new")});
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
        QVERIFY(isCabinetPassword(s.data.connection(), QStringLiteral("new")));

        // The new password is what opens the file again.
        QVERIFY(s.trigger(QStringLiteral("cmCabinetClose")));
        // The reopen prompt is answered with the new password in txtPassword.
        Dialogs::queueDialog([](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("new"));
            return int(QDialog::Accepted);
        });
        QVERIFY(s.trigger(QStringLiteral("cmCabinetReopen_0")));
        QCOMPARE(s.openPath(), path);

        // An empty new password removes the protection.
        answerPassword(QStringLiteral("new"), QString(), {QString()});
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
        // An empty password leaves the file classified as plain on disk again.
        QVERIFY(isCabinetPassword(s.data.connection(), QString()));
        QCOMPARE(cabvfs::classify(QFile::encodeName(path).toStdString()), cabvfs::FileKind::Plain);
    }

    void aDownloadingTaskStopsEveryCommandThatClosesTheCabinet()
    {
        // Declared before the session, so it is destroyed after the window and the tasks that use
        // it.
        test::HttpTestServer server;
        // The answer waits 20 seconds, which keeps the task in Downloading for the whole test.
        server.addStall(QStringLiteral("/stall.htm"), 20000);
        Session s;
        const QString path = s.openPath();
        TDownloadTask *task = addTask(s, server.url(QStringLiteral("/stall.htm")));
        QTRY_COMPARE(task->state(), int(TDownloadTask::Downloading));

        // Each command that would close the open cabinet, paired with the text key of its refusal.
        const QList<QPair<QString, const char *>> refusals = {
            {QStringLiteral("cmCabinetNew"), "Str_60"},     {QStringLiteral("cmCabinetOpen"), "Str_61"},
            {QStringLiteral("cmCabinetSaveAs"), "Str_62"},  {QStringLiteral("cmCabinetClose"), "Str_55"},
            {QStringLiteral("cmCabinetCompact"), "Str_63"}, {QStringLiteral("cmCabinetSetPwd"), "Str_27"},
        };
        // One recent entry makes reopen slot 0 visible, so that slot can be tried too.
        s.settings.setRecentList({s.cabinet(QStringLiteral("other.cbt"))});
        for (const auto &[action, key] : refusals) {
            QVERIFY(s.trigger(action));
            // Exactly one box, titled with the application name, is shown, and the same cabinet
            // stays open.
            QCOMPARE(messages(), QStringList{message(key)});
            QCOMPARE(s.openPath(), path);
        }
        QVERIFY(s.trigger(QStringLiteral("cmCabinetReopen_0")));
        // Reopen is refused with the same text as Open.
        QCOMPARE(messages(), QStringList{message("Str_61")});
        QCOMPARE(s.openPath(), path);
        QCOMPARE(task->state(), int(TDownloadTask::Downloading));
    }

    void waitingTasksStopOnlyThePasswordChange()
    {
        Session s;
        s.settings.taskAmount = 0;   // the list never starts them
        // The task points at a port that refuses connections, so it fails once the list starts it.
        TDownloadTask *waiting = addTask(s, QStringLiteral("http://127.0.0.1:%1/").arg(test::HttpTestServer::refusedPort()));
        s.tasks.check();
        QCOMPARE(waiting->state(), int(TDownloadTask::Waiting));

        QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
        // A task that is only waiting is enough to refuse the password change.
        QCOMPARE(messages(), QStringList{message("Str_27")});

        // A task queued while the dialog is open is caught when it closes.
        s.tasks.removeTask(waiting);
        Dialogs::queueDialog([&s](QDialog &d) {
            addTask(s, QStringLiteral("http://127.0.0.1:%1/").arg(test::HttpTestServer::refusedPort()));
            d.findChild<QLineEdit *>(QStringLiteral("edtNewPwd"))->setText(QStringLiteral("p"));
            d.findChild<QLineEdit *>(QStringLiteral("edtConfirmPwd"))->setText(QStringLiteral("p"));
            // accept() is called directly rather than through btnOK. The command still refuses
            // once the dialog closes, because a task was added meanwhile.
            d.accept();
            return d.result();
        });
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
        QCOMPARE(messages(), QStringList{message("Str_27")});
        // The password is still empty, so nothing was applied.
        QVERIFY(isCabinetPassword(s.data.connection(), QString()));

        // A task that is only waiting does not refuse the compaction.
        QVERIFY(s.trigger(QStringLiteral("cmCabinetCompact")));
        QVERIFY(messages().isEmpty());
        QVERIFY(s.data.isOpen());

        // Ended tasks (failed here) let the password change go on.
        s.settings.taskAmount = 4;
        // value(0) is the task added inside the dialog, the only one left in the list.
        TDownloadTask *last = s.tasks.tasks().value(0);
        QTRY_COMPARE(last->state(), int(TDownloadTask::Failed));
        answerPassword(QString(), QStringLiteral("p"), {QStringLiteral("p")});
        QVERIFY(s.trigger(QStringLiteral("cmCabinetSetPwd")));
        QVERIFY(isCabinetPassword(s.data.connection(), QStringLiteral("p")));

        // Closing is allowed once the task has ended.
        QVERIFY(s.trigger(QStringLiteral("cmCabinetClose")));
        QVERIFY(!s.data.isOpen());
    }

    void helpOpensPagesThroughTheDesktopAndShowsTheAboutBox()
    {
        Session s;
        // Each scheme's handler is routed to the recorder's open slot, so the desktop services
        // call it instead of launching anything.
        UrlRecorder recorder;
        for (const char *scheme : {"file", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
        // The help in the program folder; the project's pages only when the build names them
        // (left out of the menu otherwise, never a made-up address).
        QVERIFY(s.trigger(QStringLiteral("cmHelpTopics")));
        // The help page is always expected. The home and issue pages are expected only when their
        // URL is valid, and each trigger must return exactly that validity.
        QList<QUrl> expected{ui::helpPageUrl()};
        for (const auto &[name, url] : {std::pair{"cmHelpHome", ui::Maker::homePageUrl()}, std::pair{"cmHelpEmail", ui::Maker::issuesPageUrl()}}) {
            QCOMPARE(s.trigger(QLatin1String(name)), url.isValid());
            if (url.isValid())
                expected << url;
        }
        // The handlers are removed before the recorder goes out of scope.
        for (const char *scheme : {"file", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(recorder.opened, expected);
        // The help page must be a local file that exists.
        QVERIFY(QFileInfo::exists(recorder.opened.first().toLocalFile()));
        for (const QUrl &url : std::as_const(recorder.opened))
            QVERIFY2(!url.host().endsWith(QLatin1String("example.org")), qPrintable(url.toString()));

        QString version;
        bool flatClose = false;
        // Reads the version label and the button style, then closes the about box by rejecting it;
        // a dialog with any other name would be accepted.
        Dialogs::queueDialog([&](QDialog &d) {
            version = d.findChild<QLabel *>(QStringLiteral("lblVersion"))->text();
            flatClose = d.findChild<QPushButton *>(QStringLiteral("btnClose"))->isFlat();
            return int(d.objectName() == QStringLiteral("frmAbout") ? QDialog::Rejected : QDialog::Accepted);
        });
        QVERIFY(s.trigger(QStringLiteral("cmHelpAbout")));
        QCOMPARE(version, fileVersionText());
        // Three dots mean four dot-separated parts in the version text.
        QVERIFY(version.count(QLatin1Char('.')) == 3);
        QVERIFY(flatClose);
    }

    void englishCoversTheDialogs()
    {
        // The home sets the program folder and the home folder for the dialogs built below.
        test::TestHome home;
        const QString english = test::programDir() + QStringLiteral("language/English.ini");
        ui::TfrmCabinetPassword password(true);
        ui::TfrmAbout about;
        ui::TfrmPopMsg popMsg(QStringLiteral("..."), nullptr);
        ui::TfrmInputPwd prompt(QStringLiteral("..."));
        // untranslated() is checked before applyFile(), so every control name of each dialog must
        // be in the file.
        for (QWidget *w : std::initializer_list<QWidget *>{&password, &about, &popMsg, &prompt}) {
            QCOMPARE(ui::LanguageWalker::untranslated(w, english), QStringList());
            QVERIFY(ui::LanguageWalker::applyFile(w, english));
        }
        // The title and the button text show that the English file was applied.
        QCOMPARE(password.windowTitle(), QStringLiteral("Set Cabinet Password"));
        QCOMPARE(about.findChild<QPushButton *>(QStringLiteral("btnClose"))->text(), QStringLiteral("Close"));
    }
};

// Creates the application and runs each private slot as a test.
QTEST_MAIN(TestUiCabinet)
#include "tst_ui_cabinet.moc"
