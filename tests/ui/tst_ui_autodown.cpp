// The automatic-download settings dialog, driven by its control names: the catalogue shown with
// the cabinet's choices, folders chosen, checks changed, saved in one go and read back.
#include "TestHome.h"
#include "core/Error.h"
#include "core/Global.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "ui/autodown/AutoDownConfigDialog.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LanguageWalker.h"
#include "ui/main/MainWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::ui;

namespace {

// Two sites whose classes differ in what they hold. A has two directory pages, G holds only the
// nested class N with one page, B has one page, and the sites hold none. So only A, N and B can
// ever produce rows.
const char *const kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<AutoDownCmd>
  <WebSite><WebSiteName>S1</WebSiteName>
    <Class><ClassName>A</ClassName>
      <DirPage><DirPageUrl>http://s1.example/a1</DirPageUrl><DocPageFilter>fa1</DocPageFilter></DirPage>
      <DirPage><DirPageUrl>http://s1.example/a2</DirPageUrl><DocPageFilter>fa2</DocPageFilter></DirPage>
    </Class>
    <Class><ClassName>G</ClassName>
      <Class><ClassName>N</ClassName>
        <DirPage><DirPageUrl>http://s1.example/n</DirPageUrl><DocPageFilter>fn</DocPageFilter></DirPage>
      </Class>
    </Class>
  </WebSite>
  <WebSite><WebSiteName>S2</WebSiteName>
    <Class><ClassName>B</ClassName>
      <DirPage><DirPageUrl>http://s2.example/b</DirPageUrl><DocPageFilter>fb</DocPageFilter></DirPage>
    </Class>
  </WebSite>
</AutoDownCmd>
)";

// Members are built in declaration order, so the temporary home is in place before the settings,
// data and window exist, and the catalogue path is taken inside it.
struct Fixture
{
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    MainWindow window{&data};
    QString catalogue = home.file(QStringLiteral("AutoDownCmd.xml"));

    Fixture()
    {
        // The window is prepared and its settings are installed before the catalogue is written.
        // If the file cannot be opened, nothing is written, and a dialog built on that path
        // throws, as the last test shows for a missing file.
        window.prepare();
        installAutoDownSettings(window.context());
        QFile f(catalogue);
        if (f.open(QIODevice::WriteOnly))
            f.write(kCatalogue);
    }
    // Reads the stored commands in insertion order as "page filter folder", so the order in which
    // the dialog saves is part of every comparison.
    QStringList rows()
    {
        QStringList out;
        Statement s(window.connection(), QStringLiteral("SELECT FDirPage, FDocPage, FDirID FROM TAutoDownCmd ORDER BY rowid"));
        while (s.step())
            out << QStringLiteral("%1 %2 %3").arg(s.textValue(0), s.textValue(1)).arg(s.intValue(2));
        return out;
    }
    // The window's automatic-download timer, looked up by object name on each call; null if no
    // child has that name.
    QTimer *timer() const { return window.findChild<QTimer *>(QStringLiteral("tmAutoDown")); }
};

// Searches the whole tree for a node whose text matches exactly; value(0) yields null when no node
// has that text.
QTreeWidgetItem *item(QDialog &d, const QString &name)
{
    const auto found = d.findChild<QTreeWidget *>(QStringLiteral("trvAutoDownCmd"))->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

// "name:checked:folder path" of every node, in tree order.
QStringList shown(QDialog &d)
{
    // The six names are listed in tree order by hand. Each gives, for example, "B:1:…", where 1
    // means checked and the last part is column 1's folder text, which is empty for the sites and
    // for G.
    QStringList out;
    for (const QString &name : {QStringLiteral("S1"), QStringLiteral("A"), QStringLiteral("G"), QStringLiteral("N"),
                                QStringLiteral("S2"), QStringLiteral("B")}) {
        QTreeWidgetItem *i = item(d, name);
        out << QStringLiteral("%1:%2:%3").arg(name).arg(i->checkState(0) == Qt::Checked).arg(i->text(1));
    }
    return out;
}

} // namespace

class TestUiAutoDown : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test. It drops queued answers and recorded boxes left by the previous test
    // and keeps dialogs going through the test wrapper.
    void init()
    {
        Dialogs::resetTestState();
        Dialogs::setTestMode(true);
    }

    void choicesAreSavedAndReadBack()
    {
        Fixture f;
        // One row is stored beforehand for B, with folder id 2. It shows the dialog starting from
        // the table's contents, and that unchecking B later removes it.
        Statement(f.window.connection(), QStringLiteral("INSERT INTO TAutoDownCmd (FDirPage, FDocPage, FDirID) VALUES ('http://s2.example/b', 'fb', 2)")).exec();
        {
            TfrmDownCmdConf dialog(f.window.context(), f.catalogue);
            // A stored class shows its folder and is checked; the others show the default folder.
            QCOMPARE(shown(dialog), (QStringList{QStringLiteral("S1:0:"), QStringLiteral("A:0:/新收集的文档/"), QStringLiteral("G:0:"),
                                                 QStringLiteral("N:0:/新收集的文档/"), QStringLiteral("S2:0:"), QStringLiteral("B:1:/我的收藏/")}));
            // The English file must both apply and cover every control name of the dialog; any
            // missing names are listed in the failure message.
            const QString english = test::programDir() + QStringLiteral("language/English.ini");
            QVERIFY(LanguageWalker::applyFile(&dialog, english));
            const QStringList missing = LanguageWalker::untranslated(&dialog, english);
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));

            auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("trvAutoDownCmd"));
            // Only a class with directory pages gets a folder.
            for (const QString &name : {QStringLiteral("S1"), QStringLiteral("G")}) {
                // A site and a page-less class both make cmSetDir return false.
                tree->setCurrentItem(item(dialog, name));
                QVERIFY2(!dialog.actions().trigger(QStringLiteral("cmSetDir")), qPrintable(name));
            }
            tree->setCurrentItem(item(dialog, QStringLiteral("A")));
            // The folder chooser is answered by selecting row 1 of its tree and accepting. The
            // saved rows below show that choice stored as folder id 2, the id the pre-stored B row
            // displayed.
            Dialogs::queueDialog([](QDialog &chooser) {
                auto *view = chooser.findChild<QTreeView *>(QStringLiteral("trvDir"));
                view->setCurrentIndex(view->model()->index(1, 0));   // 我的收藏
                return QDialog::Accepted;
            });
            QVERIFY(dialog.actions().trigger(QStringLiteral("cmSetDir")));
            // cmDownload checks the selected class A; cmNotDownload then unchecks B, so B's stored
            // row must go.
            QVERIFY(dialog.actions().trigger(QStringLiteral("cmDownload")));
            tree->setCurrentItem(item(dialog, QStringLiteral("B")));
            QVERIFY(dialog.actions().trigger(QStringLiteral("cmNotDownload")));
            // Setting the check state directly also takes effect, and N keeps the default folder.
            item(dialog, QStringLiteral("N"))->setCheckState(0, Qt::Checked);
            item(dialog, QStringLiteral("S1"))->setCheckState(0, Qt::Checked);   // a site saves nothing
            item(dialog, QStringLiteral("G"))->setCheckState(0, Qt::Checked);    // nor a class without pages

            auto *interval = dialog.findChild<QSpinBox *>(QStringLiteral("edtAutoDownInterval"));
            QVERIFY(!interval->isEnabled());
            dialog.findChild<QCheckBox *>(QStringLiteral("chkUseAutoDown"))->setChecked(true);
            QVERIFY(interval->isEnabled());
            // The interval is in minutes, as the timer check after saving shows: 5 becomes 5 *
            // 60000 ms.
            interval->setValue(5);
            dialog.findChild<QCheckBox *>(QStringLiteral("chkAutoDownOnStart"))->setChecked(true);
            // OK saves everything and accepts. The block's end then destroys the dialog before the
            // table is read.
            dialog.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        // A's two pages come first with the chosen folder 2, then N's page with the default folder
        // 1. B's earlier row is gone, and S1 and G added nothing.
        QCOMPARE(f.rows(), (QStringList{QStringLiteral("http://s1.example/a1 fa1 2"), QStringLiteral("http://s1.example/a2 fa2 2"),
                                        QStringLiteral("http://s1.example/n fn 1")}));
        QVERIFY(f.settings.useAutoDown && f.settings.autoDownOnStart);
        QCOMPARE(f.settings.autoDownInterval, 5);
        // The timer follows at once.
        QVERIFY(f.timer()->isActive());
        QCOMPARE(f.timer()->interval(), 5 * 60000);

        // A new dialog on the same file reads back A and N checked with their folders, B unchecked
        // with the default folder, and the restored use and interval controls.
        TfrmDownCmdConf again(f.window.context(), f.catalogue);
        QCOMPARE(shown(again), (QStringList{QStringLiteral("S1:0:"), QStringLiteral("A:1:/我的收藏/"), QStringLiteral("G:0:"),
                                            QStringLiteral("N:1:/新收集的文档/"), QStringLiteral("S2:0:"), QStringLiteral("B:0:/新收集的文档/")}));
        QVERIFY(again.findChild<QCheckBox *>(QStringLiteral("chkUseAutoDown"))->isChecked());
        QCOMPARE(again.findChild<QSpinBox *>(QStringLiteral("edtAutoDownInterval"))->value(), 5);
    }

    void closingKeepsEverythingAndZeroMeansOff()
    {
        Fixture f;
        // The timer is armed with automatic downloads on, so that a later interval of 0 can be
        // seen stopping it.
        f.settings.useAutoDown = true;
        f.window.armAutoDownload();
        QVERIFY(f.timer()->isActive());
        // Sets the check state of every node, sites and classes alike, by walking the whole tree.
        const auto checkAll = [](QDialog &d, Qt::CheckState state) {
            for (QTreeWidgetItemIterator it(d.findChild<QTreeWidget *>(QStringLiteral("trvAutoDownCmd"))); *it; ++it)
                (*it)->setCheckState(0, state);
        };
        // Through the command, on the installed catalogue: Escape saves nothing.
        Dialogs::queueDialog([&](QDialog &d) {
            checkAll(d, Qt::Checked);
            d.findChild<QSpinBox *>(QStringLiteral("edtAutoDownInterval"))->setValue(0);
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        // The command builds the dialog on the installed catalogue, not on the fixture's file, and
        // still returns true when the dialog is cancelled.
        QVERIFY(f.window.actions().trigger(QStringLiteral("cmToolAutoDownSet")));
        // Zero unanswered means the queued answer was used by that dialog.
        QCOMPARE(Dialogs::unanswered(), 0);
        QVERIFY(f.rows().isEmpty());
        // The interval the settings already held is unchanged; the 0 typed into the box was
        // discarded with the rest.
        QCOMPARE(f.settings.autoDownInterval, 600);

        Dialogs::queueDialog([&](QDialog &d) {
            checkAll(d, Qt::Checked);
            d.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            return d.result();
        });
        QVERIFY(f.window.actions().trigger(QStringLiteral("cmToolAutoDownSet")));
        // Only a lower bound is checked, because the row count depends on how many pages the
        // installed catalogue lists.
        QVERIFY(f.rows().size() >= 5);
        // Unchecking everything empties the table; an interval of 0 is stored and stops the timer.
        Dialogs::queueDialog([&](QDialog &d) {
            checkAll(d, Qt::Unchecked);
            d.findChild<QSpinBox *>(QStringLiteral("edtAutoDownInterval"))->setValue(0);
            d.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            return d.result();
        });
        QVERIFY(f.window.actions().trigger(QStringLiteral("cmToolAutoDownSet")));
        QVERIFY(f.rows().isEmpty());
        QCOMPARE(f.settings.autoDownInterval, 0);
        // useAutoDown stays true, so the stopped timer here comes from the interval alone.
        QVERIFY(f.settings.useAutoDown);
        QVERIFY(!f.timer()->isActive());
    }

    void badCatalogueKeepsTheDialogClosed()
    {
        Fixture f;
        // The fixture's catalogue is overwritten with XML that is cut off after an opening tag.
        QFile bad(f.catalogue);
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("<AutoDownCmd><WebSite>");
        bad.close();
        // An unparsable file and a missing one both make the constructor throw Error, so no dialog
        // object comes into being.
        QVERIFY_THROWS_EXCEPTION(Error, TfrmDownCmdConf(f.window.context(), f.catalogue));
        QVERIFY_THROWS_EXCEPTION(Error, TfrmDownCmdConf(f.window.context(), f.home.file(QStringLiteral("missing.xml"))));
    }
};

// Creates the application object the widgets need and runs each private slot as a test, calling
// init before each one.
QTEST_MAIN(TestUiAutoDown)
#include "tst_ui_autodown.moc"
