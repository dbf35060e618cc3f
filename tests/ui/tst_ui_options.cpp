// The options dialog: every page written and read back, Cancel, the proxy rule, values that
// would break capture, and the steps bound to a cabinet when none is open.
#include "TestHome.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/Secrets.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/main/MainWindow.h"
#include "ui/options/LabelPage.h"
#include "ui/options/OptionsDialog.h"
#include "ui/tree/FolderTreeModel.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

using namespace kestrum;
namespace Dialogs = ui::Dialogs;

namespace {

// Owns the whole environment of one test. Members are built in declaration order, so the window is
// made after the data it is given and is destroyed before it. The same order makes the home,
// settings and data exist before anything the window sets up can reach them.
struct Session
{
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    ui::MainWindow window{&data};
    // Id of the folder "a" that the constructor creates. It stays 0 when the session is built
    // without a cabinet.
    int a = 0;

    // Dialog test state is reset and test mode is switched on before the options dialog is
    // installed and the window prepared, so every dialog from then on goes to the queued handlers.
    // With openCabinet false the cabinet is closed and the constructor returns before a folder is
    // made. Otherwise it adds folder "a" and triggers cmFolderRefresh, so the window's folder
    // views include it before a test looks it up.
    explicit Session(bool openCabinet = true)
    {
        Dialogs::resetTestState();
        Dialogs::setTestMode(true);
        ui::installOptionsDialog(window.context());
        window.prepare();
        if (!openCabinet) {
            window.closeCurrentCabinet();
            return;
        }
        a = createFolder(data.connection(), 2, 0, QStringLiteral("a"));
        window.actions().trigger(QStringLiteral("cmFolderRefresh"));
    }
    // Only test mode is switched off here. The queued handlers are cleared by resetTestState in
    // the next session's constructor.
    ~Session() { Dialogs::setTestMode(false); }
};

// Looks up a dialog control by object name. It aborts the run with qFatal instead of returning
// null, because the callers are dialog handlers that return int, where QVERIFY's bare return
// cannot be used.
template <typename T>
T *child(QDialog &d, const char *name)
{
    T *widget = d.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// Runs the options command with HANDLER filling the dialog.
void runOptions(Session &s, const std::function<int(QDialog &)> &handler, const char *command = "cmToolOptions")
{
    // The handler must be queued before the trigger, because the command opens the dialog while
    // trigger runs. The QVERIFY only leaves this helper on failure; the caller's checks still run
    // afterwards.
    Dialogs::queueDialog(handler);
    QVERIFY(s.window.actions().trigger(QLatin1String(command)));
}

// Queues the answer for the next dialog opened, which is assumed to be a QColorDialog. Calls must
// therefore follow the order in which the colour dialogs open.
void answerColour(const QColor &colour)
{
    Dialogs::queueDialog([colour](QDialog &d) {
        static_cast<QColorDialog &>(d).setCurrentColor(colour);
        return int(QDialog::Accepted);
    });
}

// Exact-text match only. The selection is cleared first so that only the found item is selected,
// and with duplicate texts the first one wins.
void selectItem(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        qFatal("no item %s", qPrintable(text));
    list->clearSelection();
    found.first()->setSelected(true);
}

} // namespace

class TestUiOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPageWrittenAndReadBack()
    {
        Session s;
        // The dialog asks first, then the colour dialogs and the chooser it opens, in that order.
        Dialogs::queueDialog([&](QDialog &d) {
            // The surrounding spaces check trimming: the name is expected back as "Alice".
            child<QLineEdit>(d, "edtUserName")->setText(QStringLiteral("  Alice "));
            child<QSpinBox>(d, "spnReadTimer")->setValue(7);
            child<QCheckBox>(d, "chkUrlsSelectWindow")->setChecked(false);
            child<QCheckBox>(d, "chkUseSplash")->setChecked(false);
            child<QSpinBox>(d, "spnDailyReload")->setValue(30);
            // Label 3's name, sample colours and action text are all checked afterwards.
            child<QLineEdit>(d, "edtLabel3")->setText(QStringLiteral("Urgent"));
            auto *sample = child<ui::ColourSample>(d, "smpLabel3");
            // A click on the sample's text opens the first queued colour dialog, which sets the
            // foreground. A click at the corner (2,2) opens the second, which sets the background.
            QTest::mouseClick(sample, Qt::LeftButton, {}, sample->textRect().center());
            QTest::mouseClick(sample, Qt::LeftButton, {}, QPoint(2, 2));
            // Label 0 is clicked at the same background spot, but its colour must not change. If a
            // colour dialog opened here, it would take an answer queued for another dialog.
            auto *none = child<ui::ColourSample>(d, "smpLabel0");
            const QColor noneBack = none->backgroundColour();
            QTest::mouseClick(none, Qt::LeftButton, {}, QPoint(2, 2));   // label 0 keeps its background
            if (none->backgroundColour() != noneBack)
                qFatal("label 0 background changed");
            child<QSpinBox>(d, "spnTaskAmount")->setValue(6);
            child<QSpinBox>(d, "spnTimeout")->setValue(90);
            child<QSpinBox>(d, "spnRetryTimes")->setValue(5);
            child<QSpinBox>(d, "spnRetrySpan")->setValue(4);
            // Opens the folder chooser, which is answered by the fourth queued handler.
            child<QPushButton>(d, "btnDefaultFolder")->click();
            child<QCheckBox>(d, "chkAutoSubDir")->setChecked(false);
            child<QCheckBox>(d, "chkUseProxy")->setChecked(true);
            // Leading and trailing spaces here must also be trimmed; compare g.proxy below.
            child<QLineEdit>(d, "edtProxy")->setText(QStringLiteral(" proxy.example.com "));
            child<QLineEdit>(d, "edtProxyPort")->setText(QStringLiteral("8080"));
            child<QCheckBox>(d, "chkProxyVerify")->setChecked(true);
            child<QLineEdit>(d, "edtProxyUser")->setText(QStringLiteral("bob"));
            // The password goes to Secrets; the settings file must not contain it.
            child<QLineEdit>(d, "edtProxyPassword")->setText(QStringLiteral("pw-secret"));
            selectItem(child<QListWidget>(d, "lstSkin"), QStringLiteral("紧凑"));
            // Clicking OK runs the dialog's own checks. d.result() is Accepted only if they
            // passed, and that outcome is returned to the command.
            child<QPushButton>(d, "btnOK")->click();
            return d.result();
        });
        // These answers are taken in the order the colour dialogs open: foreground first, then
        // background.
        answerColour(QColor(0x12, 0x34, 0x56));
        answerColour(QColor(0xab, 0xcd, 0xef));
        // Chooser handler: the tree's current index is set to folder a, then the chooser is
        // accepted.
        Dialogs::queueDialog([&s](QDialog &d) {
            auto *view = child<QTreeView>(d, "trvDir");
            auto *model = static_cast<ui::FolderTreeModel *>(view->model());
            view->setCurrentIndex(model->indexOfFolder(s.a));
            return int(QDialog::Accepted);
        });
        QVERIFY(s.window.actions().trigger(QStringLiteral("cmToolOptions")));
        // Zero unanswered means all four queued dialogs were opened and consumed.
        QCOMPARE(Dialogs::unanswered(), 0);

        // In memory, in the file, in the cabinet.
        const TGlobal &g = s.settings;
        // Checked through the session's own TGlobal, which the dialog is expected to have updated.
        QCOMPARE(g.userName, QStringLiteral("Alice"));
        QCOMPARE(g.readTimer, 7);
        QCOMPARE(g.proxy, QStringLiteral("proxy.example.com"));
        QCOMPARE(g.defaultDirId(), s.a);
        QCOMPARE(g.label(3).name, QStringLiteral("Urgent"));
        // The colour is stored with red in the low byte. QColor(0x12, 0x34, 0x56) becomes
        // 0x563412, and the background 0xab, 0xcd, 0xef becomes 0xefcdab.
        QCOMPARE(g.label(3).foreColor, 0x563412);
        QCOMPARE(g.label(3).backColor, 0xefcdab);
        QVERIFY(g.skinFile.endsWith(QLatin1String("skin/compact.qss")));
        // The label's menu action is renamed as well, not just the setting.
        QCOMPARE(s.window.actions().action(QStringLiteral("cmLabel_3"))->text(), QStringLiteral("Urgent"));
        const IniFile file = IniFile::load(g.settingsFile());
        // Expected settings-file entries as "Section/Key". Check boxes are written as "0" or "1",
        // and numbers as text.
        const QList<std::pair<const char *, QString>> written = {
            {"User/Name", QStringLiteral("Alice")},       {"Doc/ReadTimer", QStringLiteral("7")},
            {"System/UrlsSelectWindow", QStringLiteral("0")}, {"System/UseSplash", QStringLiteral("0")},
            {"Download/DailyReloadTime", QStringLiteral("30")}, {"Download/TaskAmount", QStringLiteral("6")},
            {"Download/Timeout", QStringLiteral("90")},   {"Download/DownRetryTimes", QStringLiteral("5")},
            {"Download/DownRetrySpan", QStringLiteral("4")}, {"Download/AutoSubDir", QStringLiteral("0")},
            {"Download/UseProxy", QStringLiteral("1")},   {"Download/Proxy", QStringLiteral("proxy.example.com")},
            {"Download/ProxyPort", QStringLiteral("8080")}, {"Download/ProxyVerify", QStringLiteral("1")},
            {"Download/ProxyUserName", QStringLiteral("bob")}, {"Label/Name_3", QStringLiteral("Urgent")},
            {"Download/DefaultDirID", QString::number(s.a)},
        };
        for (const auto &[key, value] : written) {
            // For example, "Download/Timeout" splits into section "Download" and key "Timeout".
            const QStringList parts = QString::fromLatin1(key).split(QLatin1Char('/'));
            QCOMPARE(file.value(parts.at(0), parts.at(1)), value);
        }
        // The whole file text is searched, so the password must not be in it under any key.
        QVERIFY(!file.toText().contains(QLatin1String("pw-secret")));
        QCOMPARE(Secrets::proxyPassword(), QStringLiteral("pw-secret"));
        // The default folder is also kept in the cabinet's TSysParam table, as text.
        Statement row(s.data.connection(), QStringLiteral("SELECT FValue FROM TSysParam WHERE FName = 'DefaultFolder'"));
        QVERIFY(row.step());
        QCOMPARE(row.textValue(0), QString::number(s.a));

        // Opened again (on the appearance page from the skin command), it shows what was saved.
        runOptions(s, [&](QDialog &d) {
            // cmToolSkin opens the same dialog, but on the tsSkin page.
            if (child<QTabWidget>(d, "pgcOptions")->currentWidget()->objectName() != QLatin1String("tsSkin"))
                qFatal("the skin command opens another page");
            if (child<QLineEdit>(d, "edtProxyPassword")->echoMode() != QLineEdit::Password)
                qFatal("the proxy password shows");
            // Each line edit must show the saved value: trimmed texts, the stored password and the
            // default folder as its path.
            const QList<std::pair<const char *, QString>> shown = {
                {"edtUserName", QStringLiteral("Alice")}, {"edtProxy", QStringLiteral("proxy.example.com")},
                {"edtProxyPort", QStringLiteral("8080")}, {"edtProxyPassword", QStringLiteral("pw-secret")},
                {"edtLabel3", QStringLiteral("Urgent")},  {"edtDefaultFolder", QStringLiteral("/我的收藏/a/")},
            };
            for (const auto &[name, text] : shown)
                if (child<QLineEdit>(d, name)->text() != text)
                    qFatal("%s shows %s", name, qPrintable(child<QLineEdit>(d, name)->text()));
            if (child<QSpinBox>(d, "spnTimeout")->value() != 90
                || child<QListWidget>(d, "lstSkin")->selectedItems().value(0)->text() != QStringLiteral("紧凑"))
                qFatal("download or skin not read back");
            // Rejected, so this second opening writes nothing.
            return int(QDialog::Rejected);
        }, "cmToolSkin");
    }

    void cancelAndRefusedValuesChangeNothing()
    {
        Session s;
        // The file's full text before any attempt; it must be identical at the end.
        const QString before = IniFile::load(s.settings.settingsFile()).toText();
        // Edits followed by Rejected must leave the settings in memory untouched.
        runOptions(s, [](QDialog &d) {
            child<QLineEdit>(d, "edtUserName")->setText(QStringLiteral("Mallory"));
            child<QSpinBox>(d, "spnTimeout")->setValue(5);
            return int(QDialog::Rejected);
        });
        QVERIFY(s.settings.userName != QLatin1String("Mallory"));

        // A time-out or task amount of 0 would stop every capture: refused, the dialog stays.
        for (const char *field : {"spnTimeout", "spnTaskAmount"}) {
            // Stays -1 if the dialog never opens; after the OK click it holds the dialog's result.
            int stayed = -1;
            Dialogs::queueDialog([&](QDialog &d) {
                child<QLineEdit>(d, "edtUserName")->setText(QStringLiteral("Mallory"));
                // 0 is one of the values the dialog must refuse when OK is clicked.
                child<QSpinBox>(d, field)->setValue(0);
                child<QPushButton>(d, "btnOK")->click();
                // Read right after the OK click. The refused dialog is still open, so its result
                // is still Rejected. Only then does the handler close it.
                stayed = d.result();
                return int(QDialog::Rejected);
            });
            // Answers the message box that the refusal shows while the options dialog is still
            // open.
            Dialogs::queueAnswer(QMessageBox::Ok);   // the refusal, shown while the dialog is open
            QVERIFY(s.window.actions().trigger(QStringLiteral("cmToolOptions")));
            QCOMPARE(stayed, int(QDialog::Rejected));
            // Exactly one message is shown per refused value.
            QCOMPARE(Dialogs::takeShown().size(), 1);
            QVERIFY(s.settings.userName != QLatin1String("Mallory"));
            // The refused 0 must not reach memory.
            QVERIFY(s.settings.timeout > 0 && s.settings.taskAmount > 0);
        }
        // Neither the cancel nor the two refused attempts changed the settings file.
        QCOMPARE(IniFile::load(s.settings.settingsFile()).toText(), before);
    }

    void proxyFieldsFollowTheirCheckBoxes()
    {
        Session s;
        // proxy and verify are the states to set. server and login are the expected enabled states
        // of the server fields and the login fields.
        struct Case { bool proxy, verify, server, login; };
        // The server fields follow the proxy box alone. The login fields need both boxes: with
        // proxy off, verify on, nothing is enabled; with both on, everything is.
        const QList<Case> cases = {{false, false, false, false}, {false, true, false, false},
                                   {true, false, true, false},   {true, true, true, true}};
        runOptions(s, [&](QDialog &d) {
            for (const Case &c : cases) {
                child<QCheckBox>(d, "chkUseProxy")->setChecked(c.proxy);
                child<QCheckBox>(d, "chkProxyVerify")->setChecked(c.verify);
                const bool server = child<QLineEdit>(d, "edtProxy")->isEnabled() && child<QLineEdit>(d, "edtProxyPort")->isEnabled()
                                 && child<QCheckBox>(d, "chkProxyVerify")->isEnabled();
                const bool login = child<QLineEdit>(d, "edtProxyUser")->isEnabled() && child<QLineEdit>(d, "edtProxyPassword")->isEnabled();
                if (server != c.server || login != c.login)
                    qFatal("proxy rule wrong for %d %d", c.proxy, c.verify);
            }
            // A port that is no number is saved as 80.
            child<QLineEdit>(d, "edtProxyPort")->setText(QString());
            // The empty port set just above goes through OK; the dialog does not refuse it.
            child<QPushButton>(d, "btnOK")->click();
            return d.result();
        });
        // The empty port was saved as 80, not as 0.
        QCOMPARE(s.settings.proxyPort, 80);
    }

    void withoutCabinetTheFolderStepIsSkipped()
    {
        Session s(false);
        QVERIFY(!s.window.cabinetOpen());
        // The default folder before the dialog; it must still be the same afterwards.
        const int folder = s.settings.defaultDirId();
        runOptions(s, [](QDialog &d) {
            // Without a cabinet the folder button is disabled and the path field is empty.
            if (child<QPushButton>(d, "btnDefaultFolder")->isEnabled() || !child<QLineEdit>(d, "edtDefaultFolder")->text().isEmpty())
                qFatal("a default folder is offered without a cabinet");
            child<QLineEdit>(d, "edtLabel5")->setText(QStringLiteral("Later"));
            child<QPushButton>(d, "btnOK")->click();
            return d.result();
        });
        // Skipping the folder step shows no message.
        QVERIFY(Dialogs::takeShown().isEmpty());
        QCOMPARE(s.settings.label(5).name, QStringLiteral("Later"));   // the steps after it ran
        // The folder step was skipped, so the default folder is unchanged.
        QCOMPARE(s.settings.defaultDirId(), folder);
    }
};

// QTEST_MAIN creates the application object and runs each private slot of TestUiOptions as a test
// case.
QTEST_MAIN(TestUiOptions)
#include "tst_ui_options.moc"
