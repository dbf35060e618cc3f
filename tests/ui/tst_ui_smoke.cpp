// The desktop program's main window comes up headless on its default cabinet and closes in order.
#include "TestHome.h"
#include "core/Global.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "store/dmData.h"
#include "ui/main/MainWindow.h"

#include <QFileInfo>
#include <QTreeView>
#include <QtTest>

using namespace kestrum;

// The first test checks the bare window. The second runs the whole open-and-close cycle on a fresh
// home.
class TestUiSmoke : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frameAloneHasTheDesignCaption()
    {
        test::TestHome home;
        // Built without a data object and never prepared, the window carries the design caption
        // with empty brackets.
        ui::MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrum []"));
        QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
    }

    void firstStartOpensDefaultCabinetAndClosesOnSecondRequest()
    {
        test::TestHome home;
        TGlobal settings;
        TdmData data;
        const QString cabinet = Paths::dataDir() + QStringLiteral("default.cbt");
        {
            // The window lives only in this block, so the data object and the settings can be
            // checked after it is destroyed.
            ui::MainWindow window(&data);
            window.prepare();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Preparing the window on a fresh home creates the default cabinet file.
            QVERIFY(QFileInfo::exists(cabinet));
            QCOMPARE(window.windowTitle(), QStringLiteral("Pellary [%1]").arg(cabinet));
            QCOMPARE(RegistryKey().textOr(QStringLiteral("Current Cabinet"), {}), cabinet);
            QCOMPARE(RegistryKey(RegistryKey::LocalMachine).textOr(QStringLiteral("App Path"), {}), Paths::programDir());
            auto *folders = window.findChild<QTreeView *>(QStringLiteral("trvFavorite"));
            QVERIFY(folders);
            // The folder tree shows four top-level folders.
            QCOMPARE(folders->model()->rowCount(), 4);

            QVERIFY(!window.close());            // the first request is refused ...
            QVERIFY(window.isVisible());
            QTRY_VERIFY(!window.isVisible());    // ... and repeated 100 ms later
        }
        // Once the window is gone, the cabinet is closed and sits first in the recent list.
        QVERIFY(!data.isOpen());
        QCOMPARE(settings.recentList().value(0), cabinet);
    }
};

QTEST_MAIN(TestUiSmoke)
#include "tst_ui_smoke.moc"
