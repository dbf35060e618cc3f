// The "Update Cabinet" window under the offscreen platform, its dialogs answered by test hooks.
#include "OldCabinetFixture.h"
#include "TestHome.h"
#include "updater/UpdateCabinetWindow.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kestrum;

// Drives the window with its file, replace, error and progress dialogs replaced by recording
// callbacks.
class TestUpdaterWindow : public QObject
{
    Q_OBJECT

    QStringList m_saveAsked, m_errors;
    // One {count, total, percent} entry per progress report.
    QList<QList<int>> m_progress;
    // The path the save dialog returns. It stays empty until a test sets it.
    QString m_saveAnswer;

private Q_SLOTS:
    // Runs before each test. It clears the recordings and reinstalls the answers: the open dialog
    // always picks one fixed path, replacing is always declined, and errors and progress are
    // recorded.
    void init()
    {
        m_saveAsked.clear();
        m_errors.clear();
        m_progress.clear();
        auto &answers = UpdateCabinetWindow::dialogAnswers();
        answers.saveFileName = [this] {
            m_saveAsked << m_saveAnswer;
            return m_saveAnswer;
        };
        answers.openFileName = [] { return QStringLiteral("/picked/old.cbt"); };
        answers.replace = [](const QString &) { return false; };
        answers.error = [this](const QString &message) { m_errors << message; };
        answers.progress = [this](int c, int t, int p) { m_progress.append({c, t, p}); };
    }

    // The answers live in static storage, so they are reset once the whole suite is done.
    void cleanupTestCase()
    {
        UpdateCabinetWindow::dialogAnswers() = {};
    }

    void updatesTheChosenCabinet()
    {
        test::TestHome home;
        UpdateCabinetWindow window;
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Update Cabinet"));
        auto *edit = window.findChild<QLineEdit *>(QStringLiteral("txtCabinet"));
        auto *browse = window.findChild<QPushButton *>(QStringLiteral("btnBrowse"));
        auto *update = window.findChild<QPushButton *>(QStringLiteral("btnUpdate"));
        QVERIFY(edit && browse && update);
        QCOMPARE(browse->text(), QStringLiteral("..."));
        QCOMPARE(browse->toolTip(), QStringLiteral("Browser"));
        QCOMPARE(update->toolTip(), QStringLiteral("Update Cabinet"));

        browse->click();
        QCOMPARE(edit->text(), QStringLiteral("/picked/old.cbt"));
        // A blank path makes the update button do nothing, not even ask where to save.
        edit->setText(QStringLiteral("   "));
        update->click();
        QVERIFY(m_saveAsked.isEmpty());

        const QString oldPath = home.file(QStringLiteral("old.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.1")));
        test::SqlFile(oldPath).exec(QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName) values (1, 1, 'a'), (2, 1, 'b')"));
        edit->setText(oldPath);
        // The answer has no extension; the window must add ".cbt" before migrating.
        m_saveAnswer = home.file(QStringLiteral("new"));   // the default extension is added
        update->click();
        QCOMPARE(m_errors, QStringList());
        QVERIFY(QFile::exists(home.file(QStringLiteral("new.cbt"))));
        // The two inserted documents are the only copied rows: 1 of 2 is 50 percent, then 2 of 2
        // is 100.
        QCOMPARE(m_progress, QList<QList<int>>({{1, 2, 50}, {2, 2, 100}}));
        // After a successful update the window stays open.
        QVERIFY(window.isVisible());

        // Saving over the old cabinet is refused, and the message reaches the error callback.
        m_saveAnswer = oldPath;
        update->click();
        QCOMPARE(m_errors, QStringList({QStringLiteral("Please save the old version cabinet as a new cabinet!")}));
    }
};

// Widgets need a full application, unlike the GUI-less migration tests.
QTEST_MAIN(TestUpdaterWindow)
#include "tst_updater_window.moc"
