// The main window on a large cabinet: start-up of the kestrum program until its window shows the
// tree and the first folder's list, and the time from a row's selection (after its 300 ms settle)
// until the document has loaded in the pane, against the other way of serving documents (rendered
// into a private folder and loaded from file: addresses), with the pictures each way shows. The cabinet (100,000 documents in 1,000 folders,
// one folder of 10,000) is generated once under KESTRUM_BENCH_DIR (default bench-data/ui beside
// bin/). Runs under any Qt platform: QT_QPA_PLATFORM=offscreen works.
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "store/DocListModel.h"
#include "store/Rendering.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/dmData.h"
#include "ui/common/Dialogs.h"
#include "ui/list/DocListPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/pane/DocumentPane.h"
#include "ui/tree/FolderPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QSignalSpy>
#include <QTreeView>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

using namespace kestrum;

namespace {

constexpr int kFolders = 1000;
constexpr int kDocs = 100000;
constexpr int kBigFolder = 20;          // holds 10,000 documents
constexpr int kBigFolderDocs = 10000;

QString benchHome()
{
    const QString env = qEnvironmentVariable("KESTRUM_BENCH_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/ui/") : env + QLatin1Char('/');
}

// A page with 30 pictures, as a captured page would have.
QByteArray page(int i)
{
    QByteArray body = "<html><head><title>Page " + QByteArray::number(i) + "</title></head><body><h1>Page "
        + QByteArray::number(i) + "</h1>";
    for (int p = 0; p < 30; ++p)
        body += "<img src=\"temp.files/p" + QByteArray::number(p) + ".gif\" width=16 height=16>";
    body += QByteArray(4000, 'x') + "</body></html>";
    return body;
}

void generate(const QString &cabinet)
{
    std::printf("generating %d documents in %d folders in %s ...\n", kDocs, kFolders, qPrintable(cabinet));
    std::fflush(stdout);
    QDir().mkpath(QFileInfo(cabinet).path());
    QFile::remove(cabinet);
    QFile::copy(Paths::programFile(QStringLiteral("template.tcb")), cabinet);
    QFile::setPermissions(cabinet, QFile::ReadOwner | QFile::WriteOwner);
    Connection db;
    db.open(cabinet);
    Transaction tx(db);
    Statement folder(db, QStringLiteral("INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FProperty) VALUES (?1, ?2, ?3, 0)"));
    for (int id = 11; id < 11 + kFolders; ++id) {
        folder.reset();
        folder.bindAll(id, id < 60 ? 2 : 11 + (id % 49), QStringLiteral("Folder %1").arg(id));
        folder.exec();
    }
    // A GIF of 1x1 pixel, shared by every page as its 30 pictures.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    Statement res(db, QStringLiteral("INSERT INTO TRes (FResID, FFrom, FRes) VALUES (?1, ?2, ?3)"));
    for (int p = 0; p < 30; ++p) {
        res.reset();
        res.bindAll(p + 1, QStringLiteral("http://example.com/p%1.gif").arg(p), gif);
        res.exec();
    }
    Statement doc(db, QStringLiteral(
        "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
        "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
        "VALUES (?1, ?2, ?3, '.htm', 'bench', 1, ?4, '', ?5, 45000.5, 45000.5, 0, '', 0, 6, 0, '', ?6, '')"));
    Statement dep(db, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
    for (int i = 1; i <= kDocs; ++i) {
        // The first 10,000 fill the big folder; the rest spread over every folder, folder 1 first.
        const int dir = i <= kBigFolderDocs ? kBigFolder : (i % (kFolders + 1) == 0 ? 1 : 11 + i % kFolders);
        doc.reset();
        doc.bindAll(i, dir, QStringLiteral("Document %1").arg(i), QStringLiteral("http://example.com/doc/%1.htm").arg(i), i % 11, page(i));
        doc.exec();
        if (dir == kBigFolder) {
            for (int p = 0; p < 30; ++p) {
                dep.reset();
                dep.bindAll(i, p + 1, QStringLiteral("temp.files\\p%1.gif").arg(p));
                dep.exec();
            }
        }
    }
    tx.commit();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Whole program: from starting kestrum until it reports its window ready.
void startUp(const QString &home, int runs)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUM_HOME"), home);
        env.insert(QStringLiteral("KESTRUM_REPORT_READY"), QStringLiteral("exit"));
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        double ready = -1;
        QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] {
            if (p.readAllStandardOutput().contains("ready") && ready < 0)
                ready = t.nsecsElapsed() / 1e6;
        });
        t.start();
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kestrum"), {});
        p.waitForStarted();
        while (ready < 0 && p.state() != QProcess::NotRunning)
            p.waitForReadyRead(100);
        p.waitForFinished(60000);
        if (ready < 0) {
            std::printf("run %d: kestrum never reported ready (exit %d)\n%s\n", r, p.exitCode(), p.readAllStandardError().constData());
            return;
        }
        times.push_back(ready);
        std::printf("start-up run %d: %.0f ms\n", r + 1, ready);
    }
    std::printf("start-up to window with tree and first list: median %.0f ms over %d runs (goal < 1000 ms)\n", median(times), runs);
}

// Pictures of the page in VIEW that loaded.
int picturesShown(QWebEngineView *view)
{
    int shown = -1;
    view->page()->runJavaScript(QStringLiteral("Array.from(document.images).filter(i => i.naturalWidth > 0).length"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant &v) { shown = v.toInt(); });
    QElapsedTimer t;
    t.start();
    while (shown < 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return shown;
}

// The same rows rendered into a private folder and loaded from there, with local pages kept from
// reading other local files (the setting stored pages need) or not.
void showRowsFromFolder(ui::MainWindow &window, int runs, bool fileReads)
{
    QTemporaryDir run;
    QWebEngineProfile profile;
    profile.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, fileReads);
    profile.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    QWebEngineView view;
    view.setPage(new QWebEnginePage(&profile, &view));
    view.resize(800, 600);
    view.show();
    std::vector<double> times;
    int pictures = 0;
    for (int r = 0; r < runs + 1; ++r) {
        const int docId = window.documents().view()->docIdAt(window.documents().view()->model()->index(100 + r * 37, 0));
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        QElapsedTimer t;
        t.start();
        const QString folder = run.path() + QStringLiteral("/%1/").arg(docId);
        const QString file = Rendering::writeDocumentFiles(window.connection(), docId, folder);
        view.load(QUrl::fromLocalFile(file));
        if (!loaded.wait(10000))
            break;
        if (r > 0)
            times.push_back(t.nsecsElapsed() / 1e6);
        pictures = picturesShown(&view);
    }
    std::printf("row from a private folder (write + load, local file reads %s): median %.1f ms over %zu rows, %d of 30 pictures shown\n",
        fileReads ? "allowed" : "refused", median(times), times.size(), pictures);
}

// In process: select rows of the 10,000-row folder and time showing each one.
void showRows(int runs)
{
    TLanguage::instance().create();
    TGlobal settings;
    settings.useSplash = false;
    TdmData data;
    ui::MainWindow window(&data);
    window.prepare();
    window.show();
    window.folders().selectFolder(kBigFolder);
    QTreeView *list = window.documents().view();
    std::printf("folder %d lists %d rows\n", kBigFolder, list->model()->rowCount());
    QWebEngineView *view = window.pane().browser();
    std::vector<double> times;
    for (int r = 0; r < runs + 1; ++r) {
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        QSignalSpy chosen(&window.documents(), &ui::DocListPanel::documentToShow);
        QElapsedTimer t;
        t.start();
        list->setCurrentIndex(list->model()->index(100 + r * 37, 0));
        if (!chosen.wait(5000))
            break;
        if (loaded.isEmpty() && !loaded.wait(10000))
            break;
        // The list waits 300 ms for the selection to settle; that wait is not the pane's.
        const double ms = t.nsecsElapsed() / 1e6 - 300.0;
        if (r > 0)   // the first load starts the browser engine
            times.push_back(ms);
    }
    std::printf("row selected to page loaded, less the 300 ms settle (30 pictures): median %.1f ms over %zu rows, %d of 30 pictures shown (goal < 300 ms)\n",
        median(times), times.size(), picturesShown(view));
    // The pane alone: from being asked for the row's document to the view's load-finished.
    times.clear();
    for (int r = 0; r < runs; ++r) {
        const int docId = window.documents().view()->docIdAt(list->model()->index(500 + r * 41, 0));
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        QElapsedTimer t;
        t.start();
        window.pane().showDocument(docId);
        if (!loaded.wait(10000))
            break;
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("document shown from the cabinet (pane alone): median %.1f ms over %zu rows\n", median(times), times.size());
    showRowsFromFolder(window, runs, false);
    showRowsFromFolder(window, runs, true);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ui::Dialogs::setTestMode(true);
    const QString home = benchHome();
    Paths::setHome(home);
    const QString cabinet = home + QStringLiteral("data/bench.cbt");
    if (!QFile::exists(cabinet))
        generate(cabinet);
    RegistryKey().setText(QStringLiteral("Current Cabinet"), cabinet);
    IniFile ini = IniFile::load(Paths::settingsFile());
    ini.setInt(QStringLiteral("System"), QStringLiteral("UseSplash"), 0);
    ini.save(Paths::settingsFile());
    startUp(home, 5);
    showRows(10);
    return 0;
}
