// The search windows on the large search cabinet: an advanced content search (two include
// words, one exclude word, every field in scope, so the text resources are scanned first) run
// from the search dialog's controls, as a user runs it. Measures the time until the first result
// row is in the result list, and the event loop's longest stall while the run goes on (a 2 ms
// timer's longest gap, less its interval), with the CPU time the window's thread spent inside that
// gap and the whole process's CPU time until the first row: on a shared machine the wall clock
// mostly measures the neighbours, the CPU times what the program itself does. The cabinet is the one bench_search builds (default
// /tmp/kestrum-bench-search, 100,000 documents, 10,000 text resources); it is built when missing.
//
//   bench_search_window [--docs N] [--resources N] [--doc-bytes N] [--dir DIR] [--rebuild] [--runs N]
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
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <ctime>
#include <sys/resource.h>

using namespace kestrum;
using namespace kestrum::bench;

namespace {

qint64 threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

qint64 processCpuMicros()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

QString ms(qint64 micros)
{
    return QString::number(double(micros) / 1000.0, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ui::Dialogs::setTestMode(true);
    Options o;
    int runs = 3;
    bool indexed = false;
    if (!parseBenchOptions(app.arguments().mid(1), o, [&runs, &indexed](const QString &a, const QString &v) {
            if (a == QStringLiteral("--indexed") && (v == QStringLiteral("1") || v == QStringLiteral("0"))) {
                indexed = v == QStringLiteral("1");
                return true;
            }
            if (a != QStringLiteral("--runs"))
                return false;
            runs = v.toInt();
            return true;
        }))
        return 2;
    Paths::setHome(o.dir + QStringLiteral("/window-home"));
    QTextStream out(stdout);
    const BenchFiles files = ensureBenchCabinet(o, out);
    const QString cabinet = indexed ? files.indexed : files.cabinet;
    if (!QFile::exists(cabinet)) {
        out << "no indexed cabinet: run bench_search_index with the same options first\n";
        return 2;
    }
    RegistryKey().setText(QStringLiteral("Current Cabinet"), cabinet);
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
        qint64 firstRowCpu = -1;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        qint64 lastCpu = threadCpuMicros();
        qint64 gapCpu = 0;
        const qint64 startCpu = processCpuMicros();
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed() / 1000;
            const qint64 cpu = threadCpuMicros();
            if (now - lastTick > longestGap) {
                longestGap = now - lastTick;
                gapCpu = cpu - lastCpu;
            }
            lastTick = now;
            lastCpu = cpu;
        });
        auto rows = QObject::connect(&search->page().results(), &QAbstractItemModel::rowsInserted, [&] {
            if (firstRow < 0) {
                firstRow = clock.nsecsElapsed() / 1000;
                firstRowCpu = processCpuMicros() - startCpu;
            }
        });
        QEventLoop loop;
        QObject::connect(search, &ui::SearchWindows::runFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, [&] {
            clock.start();
            lastCpu = threadCpuMicros();
            ticker.start();
            window.actions().trigger(QStringLiteral("cmSrhAdvanced"));
        });
        loop.exec();
        ticker.stop();
        QObject::disconnect(rows);
        const qint64 total = clock.elapsed();
        out << "run " << run << ": first result " << ms(firstRow) << " ms (" << ms(firstRowCpu)
            << " ms CPU), longest stall " << ms(std::max<qint64>(0, longestGap - 2000)) << " ms (window thread busy "
            << ms(gapCpu) << " ms of it), run " << total << " ms, " << search->page().results().count() << " found\n";
        out.flush();
    }
    out << "goals: first result < 500 ms, longest stall < 100 ms\n";
    return 0;
}
