// The search windows on the large search cabinet: an advanced content search (two include
// words, one exclude word, every field in scope, so the text resources are scanned first) run
// from the search dialog's controls, as a user runs it. Measures the time until the first result
// row is in the result list, and the event loop's longest stall while the run goes on (a 2 ms
// timer's longest gap, less its interval). The cabinet is the one bench_search builds (default
// /tmp/kestrum-bench-search, 100,000 documents, 10,000 text resources); it is built when missing.
//
//   bench_search_window [--docs N] [--resources N] [--dir DIR] [--runs N]
//
// Runs under any Qt platform: QT_QPA_PLATFORM=offscreen works.
#include "../search/SearchBenchCabinet.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/Registry.h"
#include "store/DocListModel.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/main/MainWindow.h"
#include "ui/search/SearchDialog.h"
#include "ui/search/SearchPage.h"
#include "ui/search/SearchWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

using namespace kestrum;
using namespace kestrum::bench;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ui::Dialogs::setTestMode(true);
    Options o;
    int runs = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        if (a == QStringLiteral("--docs")) { o.docs = v.toInt(); ++i; }
        else if (a == QStringLiteral("--resources")) { o.resources = v.toInt(); ++i; }
        else if (a == QStringLiteral("--dir")) { o.dir = v; ++i; }
        else if (a == QStringLiteral("--runs")) { runs = v.toInt(); ++i; }
        else { std::fprintf(stderr, "unknown option %s\n", qPrintable(a)); return 2; }
    }
    Paths::setHome(o.dir + QStringLiteral("/window-home"));
    QTextStream out(stdout);
    const BenchFiles files = ensureBenchCabinet(o, out);
    RegistryKey().setText(QStringLiteral("Current Cabinet"), files.cabinet);
    IniFile ini = IniFile::load(Paths::settingsFile());
    ini.setInt(QStringLiteral("System"), QStringLiteral("UseSplash"), 0);
    ini.save(Paths::settingsFile());

    TLanguage::instance().create();
    TGlobal settings;
    TdmData data;
    ui::MainWindow window(&data);
    ui::installSearchWindows(window);
    window.prepare();
    window.show();
    auto *search = window.findChild<ui::SearchWindows *>();
    ui::SearchDialog &dialog = search->dialog();
    dialog.findChild<QTabWidget *>(QStringLiteral("pgcSearch"))->setCurrentIndex(1);
    dialog.findChild<QComboBox *>(QStringLiteral("cbSStrAdv"))
        ->setEditText(QString::fromLatin1(IncludeA + ' ' + IncludeB));
    dialog.findChild<QLineEdit *>(QStringLiteral("eExcludeStrAdv"))->setText(QString::fromLatin1(Exclude));
    dialog.findChild<QComboBox *>(QStringLiteral("cbSrhScopeAdv"))->setCurrentIndex(0);   // every field

    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer clock;
        qint64 firstRow = -1;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed() / 1000;
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        auto rows = QObject::connect(&search->page().results(), &QAbstractItemModel::rowsInserted, [&] {
            if (firstRow < 0)
                firstRow = clock.nsecsElapsed() / 1000;
        });
        QEventLoop loop;
        QObject::connect(search, &ui::SearchWindows::runFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, [&] {
            clock.start();
            ticker.start();
            window.actions().trigger(QStringLiteral("cmSrhAdvanced"));
        });
        loop.exec();
        ticker.stop();
        QObject::disconnect(rows);
        const qint64 total = clock.elapsed();
        out << "run " << run << ": first result " << QString::number(firstRow / 1000.0, 'f', 1) << " ms, longest stall "
            << QString::number(std::max<qint64>(0, longestGap - 2000) / 1000.0, 'f', 1) << " ms, run "
            << total << " ms, " << search->page().results().count() << " found\n";
        out.flush();
    }
    out << "goals: first result < 500 ms, longest stall < 100 ms\n";
    return 0;
}
