// An import of a generated directory tree (10,000 files by default) through the import wizard,
// with its worker, progress window and Stop, against the same import by the engine alone in the
// same process: documents per second of each and their ratio.
//
//   bench_import_wizard [--files N]     (any Qt platform; QT_QPA_PLATFORM=offscreen works)
#include "../exchange/GeneratedTree.h"
#include "core/Global.h"
#include "core/Paths.h"
#include "exchange/ImportDirectory.h"
#include "exchange/ImportFormats.h"
#include "store/CabinetSession.h"
#include "store/Connection.h"
#include "store/Tallyx.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/exchange/ImportWizard.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>

using namespace kestrum;

int main(int argc, char *argv[])
{
    QTemporaryDir work;
    // KESTRUM_HOME points into the temporary directory before the application, settings and
    // windows are created. Everything the run writes there is removed with work on exit.
    qputenv("KESTRUM_HOME", QFile::encodeName(work.path()));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--files"));
    // Without a value after --files the default is 10,000. A value that is not a number gives
    // toInt's 0.
    const int files = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 10000;
    // The program directory is set only when KESTRUM_PROGRAM_DIR leaves it unset.
    if (qEnvironmentVariableIsEmpty("KESTRUM_PROGRAM_DIR"))
        Paths::setProgramDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kestrum"));
    const QString tree = work.filePath(QStringLiteral("tree"));
    bench::generateTree(tree, files);

    // The engine alone, as bench_exchange runs it.
    const QString engineCabinet = work.filePath(QStringLiteral("engine.cbt"));
    // The engine gets its own cabinet from the template, so its documents don't affect the
    // wizard's import.
    TCabinetSession::copyTemplate(engineCabinet);
    double engineSeconds = 0;
    int engineDocs = 0;
    {
        Connection c;
        c.open(engineCabinet);
        TTallyx ids(c);
        QElapsedTimer clock;
        clock.start();
        // Imports into folder 2, the same folder the wizard is given below, so both runs do
        // comparable work.
        engineDocs = ImportDirectory(2, c, ids, tree, ImportFormats::extensions(), true).docsDone;
        engineSeconds = clock.nsecsElapsed() / 1e9;
    }

    TGlobal settings;
    TdmData data;
    ui::MainWindow window(&data);
    ui::Dialogs::setTestMode(true);
    window.prepare();
    window.show();
    ui::ImportWizard wizard(window, 2);
    wizard.show();
    wizard.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(tree);
    QSignalSpy finished(&wizard, &ui::ExchangeWizard::runFinished);
    QElapsedTimer clock;
    clock.start();
    // Fails if the action can't be triggered or if runFinished isn't emitted within one hour.
    if (!wizard.actions().trigger(QStringLiteral("cmImportDir")) || !finished.wait(3600 * 1000))
        qFatal("the wizard's import did not run");
    const double wizardSeconds = clock.nsecsElapsed() / 1e9;
    // runFinished carries an error text first (empty on success) and the counts second. The
    // wizard's rate uses its own docsDone.
    const auto counts = finished.first().at(1).value<TExchangeCounts>();
    if (!finished.first().at(0).toString().isEmpty())
        qFatal("import failed: %s", qPrintable(finished.first().at(0).toString()));

    const double engineRate = engineDocs / engineSeconds;
    const double wizardRate = counts.docsDone / wizardSeconds;
    std::printf("engine %6d documents %8.2f s %9.0f documents/s\n", engineDocs, engineSeconds, engineRate);
    std::printf("wizard %6d documents %8.2f s %9.0f documents/s (%.1f %% of the engine's rate)\n", counts.docsDone,
                wizardSeconds, wizardRate, 100.0 * wizardRate / engineRate);
    return 0;
}
