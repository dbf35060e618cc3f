// The desktop program's frame comes up headless and closes in order.
#include "TestHome.h"
#include "ui/main/MainWindow.h"

#include <QtTest>

class TestUiSmoke : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mainWindowOpensAndCloses()
    {
        kestrum::test::TestHome home;
        kestrum::ui::MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrum []"));
        QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
        QVERIFY(window.close());
    }
};

QTEST_MAIN(TestUiSmoke)
#include "tst_ui_smoke.moc"
