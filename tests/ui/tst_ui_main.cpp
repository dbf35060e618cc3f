// The main window's floor: commands from one table, answerable dialogs, apply language on real
// controls, the layout kept across a restart, and one instance per user folder.
#include "TestHome.h"
#include "InstanceChannel.h"
#include "LinkHandOver.h"
#include "capture/SnapshotSpool.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/LanguageApply.h"
#include "core/LinkQueue.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LanguageWalker.h"
#include "ui/main/MainLayout.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SplashWindow.h"
#include "ui/pane/DocumentPane.h"

#include <QAction>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <sys/socket.h>
#include <sys/time.h>

using namespace kestrum;
using namespace kestrum::ui;

// Each private slot is one Qt Test function. Qt Test runs init before every one of them, and a
// slot ending in _data supplies the rows for the slot of the same name without that suffix.
class TestUiMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Clears queued answers, recorded texts and the unanswered count left by an earlier test,
        // so counts such as the 2 expected in the dialog test start from zero.
        Dialogs::resetTestState();
        Dialogs::setTestMode(true);
    }

    // Checks that whether a command may run, what it does and whether it shows checked all come
    // from its one table entry, reached through trigger and updateNow.
    void actionRulesAreEvaluatedInOnePlace()
    {
        QWidget owner;
        ActionTable table(&owner);
        bool allowed = false;
        int runs = 0;
        // The lambdas capture allowed and runs by reference, so changing those locals later
        // changes what the table sees on its next evaluation.
        table.add({.name = QStringLiteral("cmA"), .caption = QStringLiteral("A"), .run = [&] { ++runs; },
                   .enabled = [&] { return allowed; }, .checked = [&] { return runs > 0; }});
        // With enabled() returning false, trigger reports false and run is not called, so runs
        // stays 0.
        QVERIFY(!table.trigger(QStringLiteral("cmA")));   // disabled: nothing runs
        allowed = true;
        QVERIFY(table.trigger(QStringLiteral("cmA")));
        QCOMPARE(runs, 1);
        // The check state is read after updateNow evaluates checked(); runs is 1 by then, so
        // checked() returns true.
        table.updateNow();
        QVERIFY(table.action(QStringLiteral("cmA"))->isChecked());
        // The command name also becomes the action's objectName; the language tests report failing
        // actions by that name.
        QCOMPARE(table.action(QStringLiteral("cmA"))->objectName(), QStringLiteral("cmA"));
        // An unknown command name makes trigger return false instead of failing the test.
        QVERIFY(!table.trigger(QStringLiteral("cmMissing")));
    }

    // Windows filters alternate description and pattern, all separated by '|'. Qt filters are
    // "description (patterns)" entries joined by ";;".
    void windowsFiltersBecomeQtFilters_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("qt");
        // "*.*" becomes "*", and a description that already holds its pattern in parentheses is
        // kept as it is rather than given a second pair.
        QTest::newRow("cabinet") << QStringLiteral("文件柜 (*.cbt)|*.cbt|所有文件 (*.*)|*.*")
                                 << QStringLiteral("文件柜 (*.cbt);;所有文件 (*)");
        // With no parentheses in the description, the patterns are appended, and the ';' between
        // them becomes a space.
        QTest::newRow("several patterns") << QStringLiteral("Pages|*.htm;*.html")
                                          << QStringLiteral("Pages (*.htm *.html)");
        // Three parts give one full pair; the unpaired "All" is dropped rather than producing an
        // entry with no pattern.
        QTest::newRow("odd count ignores the tail") << QStringLiteral("Text|*.txt|All") << QStringLiteral("Text (*.txt)");
    }
    void windowsFiltersBecomeQtFilters()
    {
        QFETCH(QString, windows);
        QFETCH(QString, qt);
        QCOMPARE(Dialogs::qtFilter(windows), qt);
    }

    void dialogsAreAnsweredInOrderAndNeverBlockInTestMode()
    {
        // Answers are queued before the calls and consumed in call order. Message answers and file
        // names are queued separately, so the question takes Yes and the save dialog takes the
        // path.
        Dialogs::queueAnswer(QMessageBox::Yes);
        Dialogs::queueFileName(QStringLiteral("/tmp/x.cbt"));
        QCOMPARE(Dialogs::question(nullptr, QStringLiteral("T"), QStringLiteral("<b>q</b>")), QMessageBox::Yes);
        QCOMPARE(Dialogs::saveFileName(nullptr, QStringLiteral("S"), {}, {}), QStringLiteral("/tmp/x.cbt"));
        // Nothing queued: cancelled, recorded, not shown.
        QCOMPARE(Dialogs::question(nullptr, QStringLiteral("T"), QStringLiteral("again")), QMessageBox::No);
        // An open-file call with nothing queued returns an empty string. Together with the
        // unanswered question this makes the count of 2.
        QCOMPARE(Dialogs::openFileName(nullptr, QStringLiteral("O"), {}, {}), QString());
        QCOMPARE(Dialogs::unanswered(), 2);
        // Each shown dialog is recorded as its title and text joined by a newline, with the markup
        // left as it was passed.
        QVERIFY(Dialogs::takeShown().contains(QStringLiteral("T\n<b>q</b>")));
        // Outside test mode the texts are not kept.
        Dialogs::setTestMode(false);
        Dialogs::queueAnswer(QMessageBox::Ok);
        // The queued Ok is there so the call has an answer and does not wait even though test mode
        // is off.
        Dialogs::information(nullptr, QStringLiteral("T"), QStringLiteral("kept?"));
        QCOMPARE(Dialogs::takeShown(), QStringList());
        Dialogs::setTestMode(true);
    }

    void englishReachesEveryControlOfTheMainWindow()
    {
        test::TestHome home;
        TGlobal settings;
        MainWindow window;
        const QString english = test::programDir() + QStringLiteral("language/English.ini");
        // applyFile returns true here because English.ini has a section to apply. The two captions
        // checked come from the file, not from the design texts.
        QVERIFY(LanguageWalker::applyFile(&window, english));
        QCOMPARE(window.actions().action(QStringLiteral("cmExit"))->text(), QStringLiteral("Exit"));
        QCOMPARE(window.actions().action(QStringLiteral("cmWinLayout_2"))->text(), QStringLiteral("Layout Two"));
        // untranslated lists the controls the file has no text for. The failure message joins
        // their names so a missing entry can be found directly.
        const QStringList missing = LanguageWalker::untranslated(&window, english);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    void chineseDesignTextsNeedNoFile()
    {
        test::TestHome home;
        TGlobal settings;
        MainWindow window;
        // The Chinese file has no [language] section: the design texts stay.
        QVERIFY(!LanguageWalker::applyFile(&window, test::programDir() + QStringLiteral("language/Chinese.ini")));
        QCOMPARE(window.actions().action(QStringLiteral("cmExit"))->text(), QStringLiteral("退出"));
        // Every action must end up with some caption. Only the cabinet reopen entries, matched by
        // name prefix, may be left empty.
        for (QAction *a : window.actions().actions())
            QVERIFY2(!a->text().isEmpty() || a->objectName().startsWith(QLatin1String("cmCabinetReopen")), qPrintable(a->objectName()));
    }

    void layoutIsKeptAcrossARestart()
    {
        test::TestHome home;
        {
            TGlobal settings;
            TdmData data;
            MainWindow window(&data);
            window.prepare();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // A fresh home starts in slot 0.
            QCOMPARE(window.layout().slot(), 0);
            // Action suffixes count from 1 while slots count from 0: cmWinLayout_3 selects slot 2,
            // which is saved as "2" below.
            QVERIFY(window.actions().trigger(QStringLiteral("cmWinLayout_3")));
            // The tree starts shown, so this toggle hides it; it is saved as WinTreeClose=1.
            QVERIFY(window.actions().trigger(QStringLiteral("cmWinTreeVisible")));
            QVERIFY(window.layout().treeArea()->isHidden());
        }
        IniFile ini = IniFile::load(Paths::settingsFile());
        QCOMPARE(ini.value(QStringLiteral("MainUI"), QStringLiteral("ViewLayout")), QStringLiteral("2"));
        QCOMPARE(ini.value(QStringLiteral("MainUI"), QStringLiteral("WinTreeClose")), QStringLiteral("1"));
        {
            TGlobal settings;
            TdmData data;
            MainWindow window(&data);
            // prepare alone, without show, is enough to restore slot 2 and the hidden tree from
            // the file.
            window.prepare();
            QCOMPARE(window.layout().slot(), 2);
            QVERIFY(window.layout().treeArea()->isHidden());
            // updateNow re-evaluates the checked rules, so the action states reflect the restored
            // layout before they are read.
            window.actions().updateNow();
            QVERIFY(window.actions().action(QStringLiteral("cmWinLayout_3"))->isChecked());
            QVERIFY(!window.actions().action(QStringLiteral("cmWinTreeVisible"))->isChecked());
            // The default layout brings every area back.
            QVERIFY(window.actions().trigger(QStringLiteral("cmWinLayoutDefault")));
            QCOMPARE(window.layout().slot(), 0);
            QVERIFY(!window.layout().treeArea()->isHidden());
        }
    }

    // A close request ends the program even while the window is not on screen: behind the
    // start-up picture, or hidden in the tray when 退出 is chosen from the tray's menu.
    void closeRequestEndsTheProgramWhileTheWindowIsHidden_data()
    {
        QTest::addColumn<bool>("splash");
        QTest::newRow("during the splash") << true;
        QTest::newRow("hidden in the tray") << false;
    }

    // The test passes only if something ends the event loop with code 0 within 8000 ms. Otherwise
    // the deadline in eventLoopEndsWithin exits with 99 and the check fails.
    void closeRequestEndsTheProgramWhileTheWindowIsHidden()
    {
        QFETCH(bool, splash);
        test::TestHome home;
        {
            TGlobal settings;
            TdmData data;
            MainWindow window(&data);
            window.prepare();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // This moves away from the default slot 0, so the "1" read after shutdown proves the
            // layout was saved on this way out too.
            QVERIFY(window.actions().trigger(QStringLiteral("cmWinLayout_2")));
            // QPointer becomes null if the splash is destroyed on its own. The later delete then
            // deletes a null pointer, which does nothing.
            QPointer<SplashWindow> picture;
            if (splash) {
                picture = new SplashWindow({&window}, 3000);
                picture->show();
                // The timer has the window as its context object, so the lambda cannot run after
                // the window is destroyed. It fires inside the event loop started below.
                QTimer::singleShot(500, &window, [&window] { window.close(); });   // as the window manager asks
            } else {
                window.hide();
                // A zero-delay single shot runs only once eventLoopEndsWithin has started the
                // loop, so cmExit is triggered from inside it while the window is hidden.
                QTimer::singleShot(0, &window, [&window] { window.actions().trigger(QStringLiteral("cmExit")); });
            }
            QVERIFY(eventLoopEndsWithin(8000));
            QVERIFY(!window.isVisible());
            delete picture;
        }
        const IniFile ini = IniFile::load(Paths::settingsFile());
        QCOMPARE(ini.value(QStringLiteral("MainUI"), QStringLiteral("ViewLayout")), QStringLiteral("1"));
    }

    void unknownSlotIsReadAndWrittenAsZero()
    {
        test::TestHome home;
        IniFile ini;
        // Slot 7 is not a known layout, so it is expected to be read as 0 and written back as "0"
        // when the window goes away.
        ini.setInt(QStringLiteral("MainUI"), QStringLiteral("ViewLayout"), 7);
        ini.setInt(QStringLiteral("MainUI"), QStringLiteral("VisibleState"), 0);
        ini.setInt(QStringLiteral("MainUI"), QStringLiteral("WinMainClose"), 1);
        // The file is written before TGlobal and the window are created, so they find these values
        // when they read the settings.
        QVERIFY(ini.save(Paths::settingsFile()));
        {
            TGlobal settings;
            TdmData data;
            MainWindow window(&data);
            window.prepare();
            QCOMPARE(window.layout().slot(), 0);
            // Visibility state 0 shows every area whatever the closed flags say.
            QVERIFY(!window.layout().documentPane()->isHidden());
        }
        QCOMPARE(IniFile::load(Paths::settingsFile()).value(QStringLiteral("MainUI"), QStringLiteral("ViewLayout")), QStringLiteral("0"));
    }

    void textPageTakesItsFontFromTheSettings()
    {
        test::TestHome home;
        IniFile ini;
        ini.setValue(QStringLiteral("MainUI"), QStringLiteral("TextFontName"), QStringLiteral("Serif"));
        // Both font values are set away from anything a default would give, so the comparisons
        // show the font was read from the file.
        ini.setInt(QStringLiteral("MainUI"), QStringLiteral("TextFontSize"), 17);
        QVERIFY(ini.save(Paths::settingsFile()));
        TGlobal settings;
        TdmData data;
        MainWindow window(&data);
        window.prepare();
        const QFont font = window.pane().textPage()->font();
        QCOMPARE(font.family(), QStringLiteral("Serif"));
        QCOMPARE(font.pointSize(), 17);
    }

    void zeroIntervalsLeaveTheTimersOff()
    {
        test::TestHome home;
        TGlobal settings;
        settings.dailyReloadTime = 0;
        // Auto-download is switched on, so only its zero interval can be what keeps tmAutoDown
        // stopped.
        settings.useAutoDown = true;
        settings.autoDownInterval = 0;
        TdmData data;
        MainWindow window(&data);
        window.prepare();
        // The timers are found by objectName among the window's children.
        QVERIFY(!window.findChild<QTimer *>(QStringLiteral("tmDailyReload"))->isActive());
        QVERIFY(!window.findChild<QTimer *>(QStringLiteral("tmAutoDown"))->isActive());
    }

    void instanceChannelCarriesAddressAndTitle()
    {
        test::TestHome home;
        // The channel is keyed by the settings file path: the same file gives the same socket, and
        // another folder gives another socket path.
        InstanceChannel first(home.file(QStringLiteral("Kestrum.ini")));
        QVERIFY(first.listen());
        QSignalSpy received(&first, &InstanceChannel::received);
        // A second listener on the same user folder is refused; another folder has its own.
        InstanceChannel twin(home.file(QStringLiteral("Kestrum.ini")));
        QVERIFY(!twin.listen());
        InstanceChannel other(home.file(QStringLiteral("elsewhere/Kestrum.ini")));
        QVERIFY(other.socketPath() != first.socketPath());

        // The sender waits for the answer, so it runs beside the listener's event loop.
        bool sent = false;
        // sendToRunning blocks until the answer arrives. It runs on its own thread while
        // QTRY_COMPARE spins this thread's event loop, which lets the listener accept and reply.
        QThread *sender = QThread::create([&] {
            InstanceChannel second(home.file(QStringLiteral("Kestrum.ini")));
            sent = second.sendToRunning(InstanceChannel::linkMessage(QStringLiteral("https://example.org/a"), QStringLiteral("标题")));
        });
        sender->start();
        QTRY_COMPARE(received.count(), 1);
        // Waiting on the thread before reading sent makes the thread's write visible here. The
        // thread object is deleted only once it has finished.
        QVERIFY(sender->wait(5000));
        delete sender;
        QVERIFY(sent);
        // The first argument of the first received signal carries the message as a JSON object
        // with url and title keys.
        const QJsonObject m = received.at(0).at(0).toJsonObject();
        QCOMPARE(m.value(QStringLiteral("url")).toString(), QStringLiteral("https://example.org/a"));
        QCOMPARE(m.value(QStringLiteral("title")).toString(), QStringLiteral("标题"));
    }

    void secondStartHandsOverAndWritesNothing()
    {
        test::TestHome home;
        const QProcessEnvironment env = kestrumEnvironment(home);
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(test::binary(QStringLiteral("kestrum")), {});
        QVERIFY(first.waitForStarted());
        // The first start is up once its socket exists and its cabinet is made.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.file(QStringLiteral("data/default.cbt"))), 20000);
        InstanceChannel probe(home.file(QStringLiteral("Kestrum.ini")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe.socketPath()), 20000);
        // The short pause lets writes the first start is still making land before the log is
        // captured, so the comparison below sees only what the second start would add.
        QTest::qWait(300);
        const QByteArray logBefore = readAll(home.file(QStringLiteral("debug.txt")));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(test::binary(QStringLiteral("kestrum")), {QStringLiteral("https://example.org/page"), QStringLiteral("A page")});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        // The log must be byte-for-byte unchanged: the handing-over start writes nothing to it.
        QCOMPARE(readAll(home.file(QStringLiteral("debug.txt"))), logBefore);   // not even a log header
        // The first instance took the link.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(home.file(QStringLiteral("registry.ini"))).contains("https://example.org/page"), 10000);
        first.terminate();
        QVERIFY(first.waitForFinished(15000));
    }

    // At its start Kestrum removes the snapshots a host or a Kestrum that ended left in the spool,
    // keeps one a host is handing over now, and takes that one when the host names it.
    void startSweepsTheSpoolAndTakesHandedOverSnapshots()
    {
        test::TestHome home;
        const QProcessEnvironment env = kestrumEnvironment(home);
        // Builds one spool entry and returns its name relative to spool::folder(). It returns an
        // empty string if finish fails, which the check below catches.
        const auto entry = [](const QString &url) {
            spool::TSpoolWriter w;
            QString error;
            w.begin(url, QStringLiteral("T"), &error);
            w.append(QStringLiteral("page"), QString(), "<p>shown</p>", &error);
            return w.finish(&error).value_or(QString());
        };
        const QString stale = entry(QStringLiteral("https://example.org/left"));
        const QString fresh = entry(QStringLiteral("https://example.org/now"));
        QVERIFY(!stale.isEmpty() && !fresh.isEmpty());
        // Both times are put StaleSeconds plus 60 seconds in the past, a margin of one minute
        // beyond staleness. The fresh entry keeps the current time.
        const time_t old = ::time(nullptr) - spool::StaleSeconds - 60;
        const timeval times[2] = {{old, 0}, {old, 0}};
        // utimes takes the access time first and the modification time second; both are set to the
        // same old moment.
        QCOMPARE(::utimes(QFile::encodeName(spool::folder() + stale).constData(), times), 0);

        QProcess kestrum;
        kestrum.setProcessEnvironment(env);
        kestrum.start(test::binary(QStringLiteral("kestrum")), {});
        QVERIFY(kestrum.waitForStarted());
        InstanceChannel channel(home.file(QStringLiteral("Kestrum.ini")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(channel.socketPath()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.file(QStringLiteral("data/default.cbt"))), 20000);
        // After start-up the aged entry is gone and the recent one is kept, waiting for a host to
        // name it.
        QVERIFY(!QFile::exists(spool::folder() + stale));
        QVERIFY(QFile::exists(spool::folder() + fresh));
        QCOMPARE(channel.deliver(InstanceChannel::snapshotMessage(fresh)), InstanceChannel::Delivery::Delivered);
        // Once the snapshot message is delivered, the running instance takes the entry and it
        // disappears from the spool.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(spool::folder() + fresh), 10000);
        kestrum.terminate();
        QVERIFY(kestrum.waitForFinished(15000));
    }

    void sendHandsEachLinkToTheRunningWindow()
    {
        test::TestHome home;
        // This is called before the channel is built because it also sets XDG_RUNTIME_DIR for this
        // process. That way the channel here and the started senders compute the same socket path.
        const QProcessEnvironment env = kestrumEnvironment(home);
        TGlobal settings;
        MainWindow window;
        InstanceChannel channel(Paths::settingsFile());
        QVERIFY(channel.listen());
        routeToWindow(channel, window);
        QSignalSpy links(&window, &MainWindow::linkReceived);

        // Two quick senders: each link travels in its own message, so neither is lost.
        QList<QProcess *> senders;
        // Both senders start without waiting for each other, so their messages can arrive close
        // together.
        for (int i : {1, 2}) {
            auto *p = new QProcess(this);
            p->setProcessEnvironment(env);
            p->start(test::binary(QStringLiteral("kestrum")),
                     {QStringLiteral("--send"), QStringLiteral("https://example.org/%1").arg(i), QStringLiteral("标题 %1").arg(i)});
            senders.append(p);
        }
        // The arrival order is not fixed; the collected pairs are sorted before being compared.
        QTRY_COMPARE_WITH_TIMEOUT(links.count(), 2, 20000);
        for (QProcess *p : senders) {
            QTRY_COMPARE_WITH_TIMEOUT(p->state(), QProcess::NotRunning, 10000);
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }
        QStringList got;
        for (const QList<QVariant> &l : links)
            got << l.at(0).toString() + QLatin1Char('|') + l.at(1).toString();
        got.sort();
        QCOMPARE(got, (QStringList{QStringLiteral("https://example.org/1|标题 1"), QStringLiteral("https://example.org/2|标题 2")}));
        // The registry values are still written, for tools that read them.
        const RegistryKey registry;
        // The registry holds only one address and title, from whichever link was written last, so
        // the check accepts either pair.
        QVERIFY(got.contains(registry.textOr(QStringLiteral("Download URL"), QString()) + QLatin1Char('|')
                             + registry.textOr(QStringLiteral("Download Title"), QString())));

        // Without an address --send is a usage error.
        QProcess bare;
        bare.setProcessEnvironment(env);
        bare.start(test::binary(QStringLiteral("kestrum")), {QStringLiteral("--send")});
        QVERIFY(bare.waitForFinished(10000));
        QCOMPARE(bare.exitCode(), 2);
    }

    void sendStartsKestrumWhenNoneRuns()
    {
        test::TestHome home;
        const QProcessEnvironment env = kestrumEnvironment(home);
        QProcess send;
        send.setProcessEnvironment(env);
        send.start(test::binary(QStringLiteral("kestrum")), {QStringLiteral("--send"), QStringLiteral("https://example.org/started")});
        // Exit code 0 is expected even though the sender only started a new instance and did not
        // wait for it to take the link.
        QVERIFY(send.waitForFinished(10000));   // it does not wait for the Kestrum it started
        QCOMPARE(send.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(home.file(QStringLiteral("registry.ini"))).contains("https://example.org/started"), 30000);

        // The started Kestrum runs on in a session of its own; its process id comes from its socket.
        InstanceChannel probe(home.file(QStringLiteral("Kestrum.ini")));
        QLocalSocket socket;
        socket.connectToServer(probe.socketPath());
        QVERIFY(socket.waitForConnected(5000));
        ucred peer{};
        socklen_t size = sizeof peer;
        // On Linux, SO_PEERCRED on a connected local socket yields the credentials of the
        // listening process. Its pid identifies the Kestrum the sender started.
        QCOMPARE(::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
        QVERIFY(peer.pid > 0);
        // The probe connection is dropped before the signal so it does not linger as an open
        // client while the process shuts down.
        socket.abort();
        QCOMPARE(::kill(peer.pid, SIGTERM), 0);
        // Waits until a raise message with a 200 ms timeout goes unanswered, that is until the
        // terminated instance no longer serves the socket.
        QTRY_VERIFY_WITH_TIMEOUT(!probe.sendToRunning(InstanceChannel::raiseMessage(), 200), 15000);
    }

    // A Kestrum that holds the socket but does not answer (busy, stopped): the link a sender
    // brings waits in the queue rather than being lost.
    void sendToAStuckKestrumQueuesTheLink()
    {
        test::TestHome home;
        const QProcessEnvironment env = kestrumEnvironment(home);
        InstanceChannel probe(home.file(QStringLiteral("Kestrum.ini")));
        QLocalServer stuck;
        // The test's own server accepts connections on the instance socket but has no handler, so
        // a sender connects and never gets an answer.
        QVERIFY(stuck.listen(probe.socketPath()));   // takes connections, never answers
        QProcess send;
        send.setProcessEnvironment(env);
        send.start(test::binary(QStringLiteral("kestrum")), {QStringLiteral("--send"), QStringLiteral("https://example.org/waits"), QStringLiteral("W")});
        // The sender must still finish within the timeout and exit with 0 despite the silent
        // server.
        QTRY_COMPARE_WITH_TIMEOUT(send.state(), QProcess::NotRunning, 20000);
        QCOMPARE(send.exitCode(), 0);
        // The queue must hold exactly one entry, with the address and title the sender brought.
        QCOMPARE(LinkQueue::peek(), (QList<TQueuedLink>{{QStringLiteral("https://example.org/waits"), QStringLiteral("W")}}));
    }

private:
    // A kestrum started for HOME keeps its socket in HOME too, where the probes look.
    static QProcessEnvironment kestrumEnvironment(const test::TestHome &home)
    {
        // The child starts from this process's environment, so everything except the overrides
        // below stays the same.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUM_HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // The offscreen platform lets the started programs run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The variable is also set in this process. InstanceChannel objects made by the test then
        // find sockets under the same runtime folder as the children.
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        return env;
    }

    // Runs the program's event loop; false when nothing ended it within MS milliseconds.
    static bool eventLoopEndsWithin(int ms)
    {
        QTimer deadline;
        deadline.setSingleShot(true);
        // The deadline exits the loop with 99, so exec returns 0 only when something else, such as
        // the program quitting normally, ended the loop in time.
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        deadline.start(ms);
        // The deadline timer is local, so it is stopped and destroyed on return and cannot end a
        // later loop.
        return QCoreApplication::exec() == 0;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        // A missing or unreadable file reads as empty. A log that does not exist yet therefore
        // compares equal to one that still does not exist.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Creates the application object and runs every private slot, each _data row included. The class
// is declared in this .cpp, so its moc output is included at the end.
QTEST_MAIN(TestUiMain)
#include "tst_ui_main.moc"
