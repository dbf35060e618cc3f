// Capture tasks and the task list against the loopback server and a fresh cabinet: what is
// stored, what is reused, in which order tasks start, and how failures and time-outs end.
#include "CaptureFixture.h"
#include "FakeClock.h"
#include "HttpTestServer.h"
#include "capture/CaptureRequests.h"
#include "capture/parser/CssText.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "core/Helpers.h"
#include "core/Notifier.h"
#include "store/Rendering.h"

#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Threads of this process now.
int threadCount()
{
    // Reads the Linux per-process status file; where it cannot be opened the function returns 0,
    // so a before-and-after difference of two calls is then 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line looks like "Threads:\t12": mid(8) drops the eight-character label, trimmed()
        // leaves "12", and toInt() gives 12.
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    // A status file without a Threads line counts as 0 threads, just like a file that cannot be
    // read.
    return 0;
}

// Flattens the task's log entries to their text, keeping their order, so the tests can check
// first(), last() and contains() on plain strings.
QStringList logOf(const TDownloadTask &t)
{
    QStringList lines;
    for (const TTaskLogEntry &e : t.log())
        lines << e.text;
    return lines;
}

// Follows every local reference of a rendered page (href, src, srcset; url() and @import in style
// sheets) and returns the files reached, by path; a reference to a missing file is added to *broken.
void followLocal(const QString &file, QHash<QString, QByteArray> &reached, QStringList *broken)
{
    QFile f(file);
    // A file already reached returns before anything else, which ends import loops such as
    // main.css importing base.css and base.css importing main.css again; only a file that was
    // never reached and cannot be opened counts as broken.
    if (reached.contains(file) || !f.open(QIODevice::ReadOnly)) {
        if (!reached.contains(file))
            *broken << file;
        return;
    }
    // The file goes into reached before its references are followed, so a reference that leads
    // back to it stops at the check above instead of recursing forever.
    const QByteArray text = f.readAll();
    reached.insert(file, text);
    QStringList refs;
    // Style sheets are read with the capture's own CSS reference parser, so both url() and @import
    // are found; each address is percent-decoded before it is resolved as a path.
    if (file.endsWith(QLatin1String(".css"))) {
        for (const css::Reference &r : css::references(text))
            refs << QUrl::fromPercentEncoding(r.address);
    } else {
        // Only double-quoted href, src and srcset values match; the expression is static, so it is
        // compiled once for every call and every file.
        static const QRegularExpression attr(QStringLiteral("(?:href|src|srcset)=\"([^\"]+)\""));
        for (auto m = attr.globalMatch(QString::fromUtf8(text)); m.hasNext();) {
            // A srcset lists candidates separated by commas, each with an optional size after a
            // space: "x2.png 2x, x.png 1x" yields "x2.png" and "x.png".
            for (const QString &candidate : m.next().captured(1).split(QLatin1Char(',')))
                refs << candidate.trimmed().section(QLatin1Char(' '), 0, 0);
        }
    }
    // References are resolved against the folder of the file that names them, not against the
    // folder of the starting page.
    const QDir dir = QFileInfo(file).dir();
    for (QString ref : refs) {
        // Anything starting with "http", which includes https, is treated as a web address that
        // stays a link and is never followed on disk.
        if (ref.startsWith(QLatin1String("http")))
            continue;
        // Stored names use backslashes, as in "temp.files\a.gif", so they become forward slashes
        // before joining; cleanPath then folds any ".." segment, and the loop works on its own
        // copy of each reference.
        followLocal(QDir::cleanPath(dir.filePath(ref.replace(QLatin1Char('\\'), QLatin1Char('/')))), reached, broken);
    }
}

} // namespace

// QtTest runs each private slot as one case; every case builds its own Cabinet and HttpTestServer,
// and hooks onto the process-wide Notifier through a local context object, so those connections
// end with the case.
class TestCaptureTask : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The page names the same file name from two folders, a picture the server does not have (so
    // it answers 404), a frame, and a link that opens in a new window, and it is served with an
    // Expires header.
    void storesPageResourcesAndFrames()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/Site/Index.htm"),
                       "<html><img src=\"a.gif\"><img src=\"/x/a.gif\"><img src=\"gone.gif\"><frame src=\"left.htm\">"
                       "<a href=\"n.htm\" target=\"_blank\">n</a></html>", "text/html", 200,
                       {{"Expires", "Thu, 01 Dec 2033 16:00:00 GMT"}});
        server.addPage(QStringLiteral("/Site/a.gif"), Gif, "image/gif");
        // Appending a different suffix to each picture keeps /x/a.gif and /Site/c.gif apart in
        // content from /Site/a.gif.
        server.addPage(QStringLiteral("/x/a.gif"), Gif + "2", "image/gif");
        server.addPage(QStringLiteral("/Site/left.htm"), "<img src=\"a.gif\"><img src=\"c.gif\">");
        server.addPage(QStringLiteral("/Site/c.gif"), Gif + "3", "image/gif");
        QList<int> stored;
        QObject context;
        // Collects each docStored signal as a document and folder pair; the case expects exactly
        // one pair.
        connect(&Notifier::instance(), &Notifier::docStored, &context, [&](int doc, int folder) { stored << doc << folder; });

        TTaskList list;
        auto *task = new TDownloadTask(options(server.url(QStringLiteral("/Site/Index.htm"))), cab.dm(), &list);
        // Before the list gets its first tick the task is still waiting, and its log holds only
        // the single line that names the page title.
        QCOMPARE(task->state(), int(TDownloadTask::Waiting));
        QCOMPARE(logOf(*task), QStringList{QStringLiteral("准备下载页面：Title of Index.htm")});
        QVERIFY(waitFinished({task}));
        // The missing picture is named, and keeps the task from counting as a clean success;
        // everything else is stored.
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        // The task is Failed, yet the page itself was kept: a missing resource and a lost page are
        // reported separately.
        QVERIFY(task->pageStored());
        QCOMPARE(task->missingResources(), QStringList{server.url(QStringLiteral("/Site/gone.gif"))});
        QCOMPARE(logOf(*task).first(), QStringLiteral("开始下载页面: Title of Index.htm"));
        QVERIFY(logOf(*task).contains(server.url(QStringLiteral("/Site/gone.gif"))
                                      + QStringLiteral(" 下载出错: The requested URL returned error: 404")));
        QCOMPARE(logOf(*task).last(), QStringLiteral("下载错误"));
        const int doc = task->docId();
        QVERIFY(doc > 0);
        // One docStored signal, with the new document and folder 1.
        QCOMPARE(stored, QList<int>({doc, 1}));

        const auto docRow = cab.rows(QStringLiteral("SELECT FDirID, FDocName, FDocExt, FFormat, FFrom, FAuthor, FState, "
                                                    "FContent, FExpiresTime > 0 FROM TDoc WHERE FDocID = ?1"), {doc});
        QCOMPARE(docRow.size(), 1);
        // Compares only the first seven columns; the content and the expiry flag are checked
        // below.
        QCOMPARE(docRow[0].mid(0, 7), QStringList({QStringLiteral("1"), QStringLiteral("Title of Index.htm"), QStringLiteral(".htm"),
                                                   QStringLiteral("1"), server.url(QStringLiteral("/Site/Index.htm")),
                                                   QStringLiteral("tester"), QStringLiteral("6")}));
        // The second a.gif, from /x/, is renamed a(1).gif so that it does not overwrite the first,
        // and the missing gone.gif is still rewritten to a local name even though no file backs
        // it.
        QVERIFY(docRow[0][7].contains(QLatin1String("<img src=\"temp.files\\a(1).gif\"><img src=\"temp.files\\gone.gif\">")));
        // The relative link is made absolute against the page address, and its _blank target is
        // turned into _self.
        QVERIFY(docRow[0][7].contains(server.url(QStringLiteral("/Site/n.htm")) + QStringLiteral("\" target=\"_self\"")));
        // FExpiresTime > 0 comes back as "1", so the Expires header was recorded.
        QCOMPARE(docRow[0][8], QStringLiteral("1"));

        const auto deps = cab.rows(QStringLiteral("SELECT TDep.FResName, TRes.FResType, TRes.FFrom FROM TDep JOIN TRes "
                                                  "ON TRes.FResID = TDep.FResID WHERE TDep.FDocID = ?1 ORDER BY TDep.FResName"), {doc});
        // Five dependency rows but only four resources: /Site/a.gif is linked twice, once by the
        // page and once under the frame's own left.files folder, and the frame page itself has
        // type 0 while the pictures have type 1.
        QCOMPARE(deps, QList<QStringList>({
            {QStringLiteral("temp.files\\a(1).gif"), QStringLiteral("1"), server.url(QStringLiteral("/x/a.gif"))},
            {QStringLiteral("temp.files\\a.gif"), QStringLiteral("1"), server.url(QStringLiteral("/Site/a.gif"))},
            {QStringLiteral("temp.files\\left.files\\a.gif"), QStringLiteral("1"), server.url(QStringLiteral("/Site/a.gif"))},
            {QStringLiteral("temp.files\\left.files\\c.gif"), QStringLiteral("1"), server.url(QStringLiteral("/Site/c.gif"))},
            {QStringLiteral("temp.files\\left.htm"), QStringLiteral("0"), server.url(QStringLiteral("/Site/left.htm"))},
        }));
        // The frame page is stored rewritten; the missing picture left no row at all.
        QCOMPARE(cab.rows(QStringLiteral("SELECT FRes FROM TRes WHERE FResType = 0"))[0][0],
                 QStringLiteral("<img src=\"left.files\\a.gif\"><img src=\"left.files\\c.gif\">"));
        // Four rows, one each for /Site/a.gif, /x/a.gif, left.htm and c.gif; gone.gif has none.
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TRes")), 4);
    }

    // A page's requisites are what a browser would load: not the pages its <link>s point to, but
    // its style sheet, what that imports, and the font and picture the import names (an import
    // loop ends at the depth limit). The rendered page reaches every one by a working local path.
    void styleSheetsBringWhatTheyNameAndLinkedPagesStayLinks()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/doc/page.htm"),
                       "<html><head><link rel=\"next\" href=\"n.htm\"><link rel=\"prev\" href=\"p.htm\">"
                       "<link rel=\"stylesheet\" href=\"_static/main.css?2022.1\"></head>"
                       "<body><img src=\"x.png\" srcset=\"x2.png 2x, x.png 1x\"></body></html>");
        server.addPage(QStringLiteral("/doc/n.htm"), "<p>next");
        server.addPage(QStringLiteral("/doc/p.htm"), "<p>prev");
        server.addPage(QStringLiteral("/doc/_static/main.css"), "@import url(\"base.css\");\nh1{color:red}", "text/css");
        server.addPage(QStringLiteral("/doc/_static/base.css"),
                       "@import 'main.css?2022.1';\n@font-face{font-family:F;src:url(fonts/f.woff2) format(\"woff2\")}\n"
                       "body{background:url('../img/bg.png')}", "text/css");
        server.addPage(QStringLiteral("/doc/_static/fonts/f.woff2"), "wOF2-font", "font/woff2");
        server.addPage(QStringLiteral("/doc/img/bg.png"), "PNG-background", "image/png");
        server.addPage(QStringLiteral("/doc/x.png"), "PNG-x", "image/png");
        server.addPage(QStringLiteral("/doc/x2.png"), "PNG-x2", "image/png");
        // Built without a task list and owned by the unique_ptr; waitFinished alone is enough to
        // see it end.
        auto task = std::make_unique<TDownloadTask>(options(server.url(QStringLiteral("/doc/page.htm"))), cab.dm());
        QVERIFY(waitFinished({task.get()}));
        QCOMPARE(task->state(), int(TDownloadTask::Done));
        // The next and prev links are pages, not requisites, so the server must never see a
        // request for them.
        QCOMPARE(server.hits(QStringLiteral("/doc/n.htm")) + server.hits(QStringLiteral("/doc/p.htm")), 0);
        // Each sheet, font and picture is requested exactly once, even though base.css imports
        // main.css back again.
        for (const char *path : {"/doc/_static/main.css", "/doc/_static/base.css", "/doc/_static/fonts/f.woff2", "/doc/img/bg.png"})
            QCOMPARE(server.hits(QString::fromLatin1(path)), 1);
        // Six resources: main.css, base.css, f.woff2, bg.png, x.png and x2.png.
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TRes")), 6);
        // Style sheets keep being files, not pages to search.
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TRes WHERE FResType = 0")), 0);

        QTemporaryDir dir;
        // Renders the stored document into a temporary folder and walks it from the page file, the
        // same way a browser would resolve its relative paths.
        const QString docFile = Rendering::writeDocumentFiles(cab.db(), task->docId(), dir.path());
        QHash<QString, QByteArray> reached;
        QStringList broken;
        followLocal(docFile, reached, &broken);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
        const QList<QByteArray> contents = reached.values();
        for (const char *body : {"wOF2-font", "PNG-background", "PNG-x", "PNG-x2"})
            QVERIFY2(contents.contains(QByteArray(body)), body);
        const auto sheets = std::count_if(reached.keyBegin(), reached.keyEnd(),
                                          [](const QString &f) { return f.endsWith(QLatin1String(".css")); });
        // At least main.css and base.css must be reachable on disk.
        QVERIFY(sheets >= 2);
        // The query string "?2022.1" becomes part of the stored file name, which keeps a .css
        // suffix: main.css_2022.1.css.
        QVERIFY(reached.contains(dir.path() + QStringLiteral("/temp.files/main.css_2022.1.css")));
    }

    // Pages captured at the same time ask once for what they share; the cabinet then holds it once.
    void sharedRequisitesAreFetchedOncePerRun()
    {
        Cabinet cab;
        // Eight running tasks allow both pages to be captured at once, and the 300 ms stalls keep
        // the shared files in flight while the second page asks for them.
        cab.global().taskAmount = 8;
        HttpTestServer server;
        server.addStall(QStringLiteral("/shared.css"), 300, "body{background:url(bg.png)}");
        server.addStall(QStringLiteral("/pic.png"), 300, Gif);
        server.addPage(QStringLiteral("/bg.png"), Gif + "bg", "image/png");
        const QByteArray page("<link rel=stylesheet href=shared.css><img src=pic.png>");
        server.addPage(QStringLiteral("/a.htm"), page);
        server.addPage(QStringLiteral("/b.htm"), page);
        TTaskList list;
        auto *a = new TDownloadTask(options(server.url(QStringLiteral("/a.htm"))), cab.dm(), &list);
        auto *b = new TDownloadTask(options(server.url(QStringLiteral("/b.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({a, b}));
        QCOMPARE(a->state(), int(TDownloadTask::Done));
        QCOMPARE(b->state(), int(TDownloadTask::Done));
        for (const char *path : {"/shared.css", "/pic.png", "/bg.png"})
            QCOMPARE(server.hits(QString::fromLatin1(path)), 1);
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TRes")), 3);
        // Six dependency rows, three per page (shared.css, pic.png and bg.png), all pointing at
        // the same three resources.
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDep")), 6);
    }

    void failedPageStoresNothing()
    {
        Cabinet cab;
        HttpTestServer server;
        // Reads the next document id without taking it; a failed capture must leave that id
        // unused, as the last comparison checks.
        const qint64 nextDoc = cab.dm().docIds().peek();
        auto task = std::make_unique<TDownloadTask>(options(server.url(QStringLiteral("/missing.htm"))), cab.dm());
        QVERIFY(waitFinished({task.get()}));
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        QCOMPARE(logOf(*task).last(), QStringLiteral("下载错误"));
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDoc")), 0);
        QCOMPARE(cab.dm().docIds().peek(), nextDoc);
    }

    void laterTaskStartsFirst()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/a.htm"), "<p>a");
        server.addPage(QStringLiteral("/b.htm"), "<p>b");
        // With the interval at a minute the list's timer never fires during the case, so each
        // list.check() below is one tick done by hand.
        cab.global().tasksInterval = 60000;   // ticks by hand
        TTaskList list;
        auto *first = new TDownloadTask(options(server.url(QStringLiteral("/a.htm"))), cab.dm(), &list);
        auto *second = new TDownloadTask(options(server.url(QStringLiteral("/b.htm"))), cab.dm(), &list);
        // The first tick starts the task that was added last; the earlier task must wait for the
        // next tick.
        list.check();
        QCOMPARE(second->state(), int(TDownloadTask::Downloading));
        QCOMPARE(first->state(), int(TDownloadTask::Waiting));
        list.check();
        QCOMPARE(first->state(), int(TDownloadTask::Downloading));
        QVERIFY(waitFinished({first, second}));
    }

    void allPicturesStartTogetherAndHoldBackOtherTasks()
    {
        Cabinet cab;
        // Four tasks at a time, while the big page needs thirty stalled pictures.
        cab.global().taskAmount = 4;
        HttpTestServer server;
        QByteArray page;
        for (int i = 0; i < 30; ++i) {
            page += "<img src=\"p" + QByteArray::number(i) + ".gif\">";
            server.addStall(QStringLiteral("/p%1.gif").arg(i), 300, Gif);
        }
        server.addPage(QStringLiteral("/many.htm"), page);
        server.addPage(QStringLiteral("/other.htm"), "<p>other");
        TTaskList list;
        TDownloadTask *big = nullptr;
        size_t startedTogether = 0;
        int runningWhenOtherStarted = -1;
        QObject context;
        // When the big page's document is stored, records how many fetch threads it still has; the
        // case expects all thirty, which means every picture was started together.
        connect(&Notifier::instance(), &Notifier::docStored, &context, [&](int doc, int) {
            if (big && doc == big->docId())
                startedTogether = big->runningThreads().size();
        });
        big = new TDownloadTask(options(server.url(QStringLiteral("/many.htm"))), cab.dm(), &list);
        // Waits until the big task is downloading before the second task is added, so that the
        // second one queues behind its thirty fetches.
        QTRY_COMPARE(big->state(), int(TDownloadTask::Downloading));
        auto *other = new TDownloadTask(options(server.url(QStringLiteral("/other.htm"))), cab.dm(), &list);
        // Records the list's running fetches only the first time the other task starts; the case
        // expects a value from 0 to 3, below the amount of four.
        connect(other, &TDownloadTask::stateChanged, &context, [&](int s) {
            if (s == TDownloadTask::Downloading && runningWhenOtherStarted < 0)
                runningWhenOtherStarted = list.runningFetches();
        });
        QVERIFY(waitFinished({big, other}));
        QCOMPARE(startedTogether, size_t(30));
        QVERIFY2(runningWhenOtherStarted >= 0 && runningWhenOtherStarted < 4, qPrintable(QString::number(runningWhenOtherStarted)));
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDep WHERE FDocID = ?1"), {big->docId()}), 30);
    }

    void cabinetResourcesAreReused()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"), "<img src=\"a.gif\"><img src=\"B.GIF\"><script src=\"s.js\"></script>");
        server.addPage(QStringLiteral("/s.js"), "var x;", "text/javascript");
        // Swaps the process-wide parse table for one that knows only img src and script src; the
        // last line of the case loads the program's table back so that later cases do not see the
        // reduced one.
        ParseCommandTable::setShared(ParseCommandTable(QList<ParseCommand>{{"img", "src", "image", "rs"}, {"script", "src", "script", "rs"}}));
        const int a = cab.addRes(server.url(QStringLiteral("/a.gif")));
        // Stored as /b.gif while the page asks for B.GIF, so the lookup is expected to ignore
        // letter case; neither picture may be fetched.
        const int b = cab.addRes(server.url(QStringLiteral("/b.gif")));   // stored in other letter case
        auto task = std::make_unique<TDownloadTask>(options(server.url(QStringLiteral("/p.htm"))), cab.dm());
        QVERIFY(waitFinished({task.get()}));
        QCOMPARE(task->state(), int(TDownloadTask::Done));
        QCOMPARE(server.hits(QStringLiteral("/a.gif")) + server.hits(QStringLiteral("/B.GIF")), 0);
        QCOMPARE(server.hits(QStringLiteral("/s.js")), 1);
        const QStringList lines = logOf(*task);
        QVERIFY(lines.contains(server.url(QStringLiteral("/a.gif")) + QStringLiteral(" 已经存在于数据库中")));
        QVERIFY(lines.contains(server.url(QStringLiteral("/B.GIF")) + QStringLiteral(" 已经存在于数据库中")));
        // s.js gets id b + 1, the next id after the two resources added above, and each row keeps
        // the name the page used, B.GIF included.
        QCOMPARE(cab.rows(QStringLiteral("SELECT FResID, FResName FROM TDep WHERE FDocID = ?1 ORDER BY FResName"), {task->docId()}),
                 QList<QStringList>({{QString::number(a), QStringLiteral("temp.files\\a.gif")},
                                     {QString::number(b), QStringLiteral("temp.files\\B.GIF")},
                                     {QString::number(b + 1), QStringLiteral("temp.files\\s.js")}}));
        ParseCommandTable::setShared(ParseCommandTable::load(Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml"))));
    }

    void reloadInPlaceKeepsNameAndCreationTime()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/r.htm"), "<img src=\"a.gif\"><img src=\"new.gif\">");
        server.addPage(QStringLiteral("/a.gif"), Gif, "image/gif");
        server.addPage(QStringLiteral("/new.gif"), Gif, "image/gif");
        const int doc = cab.addDoc(1, QStringLiteral("Kept name"));
        cab.run(QStringLiteral("UPDATE TDoc SET FFrom = ?1 WHERE FDocID = ?2"), {server.url(QStringLiteral("/r.htm")), doc});
        cab.link(doc, cab.addRes(server.url(QStringLiteral("/a.gif"))), QStringLiteral("temp.files\\a.gif"));
        // The third argument names the document to replace; the task is expected to keep that id.
        TDownloadTask::Options o = options(server.url(QStringLiteral("/r.htm")), 1, doc);
        // Without the cabinet cache, a.gif is fetched again (one hit), but its existing row is
        // reused rather than duplicated.
        o.useCabinetCache = false;
        auto task = std::make_unique<TDownloadTask>(o, cab.dm());
        QVERIFY(waitFinished({task.get()}));
        QCOMPARE(task->docId(), doc);
        QCOMPARE(server.hits(QStringLiteral("/a.gif")), 1);   // fetched again, but the stored row is kept
        const auto row = cab.rows(QStringLiteral("SELECT FDocName, FCreateTime, FModifyTime > FCreateTime, FContent FROM TDoc"));
        QCOMPARE(row.size(), 1);
        QCOMPARE(row[0][0], QStringLiteral("Kept name"));
        // The creation time must stay 45000.5 while the modify time moves past it.
        QCOMPARE(row[0][1].toDouble(), 45000.5);
        QCOMPARE(row[0][2], QStringLiteral("1"));
        QVERIFY(row[0][3].contains(QLatin1String("temp.files\\new.gif")));
        // Two links, a.gif and new.gif, with no second row for the a.gif that was already linked.
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDep WHERE FDocID = ?1"), {doc}), 2);
    }

    // Another process writes the cabinet after this one opened it, with the identifiers this one
    // would have handed out next: its rows stay as they are, and the capture gets fresh ones.
    void rowsAnotherWriterAddedAreNeverTakenOver()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/mine.htm"), "<img src=\"p.gif\">mine");
        server.addPage(QStringLiteral("/p.gif"), Gif, "image/gif");
        // Peeks at the ids this process would hand out next, and then has another connection take
        // them first.
        const int theirDoc = int(cab.dm().docIds().peek());
        const int theirRes = int(cab.dm().resIds().peek());
        {
            Connection other;
            other.open(cab.path());
            Statement(other, QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FDocName, FContent) VALUES (?1, 1, 'theirs', 'their page')"))
                .bindAll(theirDoc).exec();
            Statement(other, QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FRes) VALUES (?1, 1, 'http://elsewhere/x.gif', 'X')"))
                .bindAll(theirRes).exec();
        }
        auto task = std::make_unique<TDownloadTask>(options(server.url(QStringLiteral("/mine.htm"))), cab.dm());
        QVERIFY(waitFinished({task.get()}));
        QCOMPARE(task->state(), int(TDownloadTask::Done));
        // The capture must skip the taken ids rather than overwrite the other writer's rows, which
        // are compared unchanged below.
        QVERIFY(task->docId() > theirDoc);
        QCOMPARE(cab.rows(QStringLiteral("SELECT FDocName, CAST(FContent AS TEXT) FROM TDoc WHERE FDocID = ?1"), {theirDoc}),
                 QList<QStringList>({{QStringLiteral("theirs"), QStringLiteral("their page")}}));
        QCOMPARE(cab.rows(QStringLiteral("SELECT FFrom FROM TRes WHERE FResID = ?1"), {theirRes}),
                 QList<QStringList>({{QStringLiteral("http://elsewhere/x.gif")}}));
        // The capture's dependency leads to its own picture, not to the other writer's resource
        // with the peeked id.
        QCOMPARE(cab.rows(QStringLiteral("SELECT CAST(r.FRes AS TEXT) FROM TDep d JOIN TRes r ON r.FResID = d.FResID "
                                         "WHERE d.FDocID = ?1"), {task->docId()}),
                 QList<QStringList>({{QString::fromLatin1(Gif)}}));

        // Replacing a document that was deleted meanwhile stores the page as a new document.
        const int gone = cab.addDoc(1, QStringLiteral("gone"));
        // The document is deleted before the reload, so there is nothing left to replace.
        cab.run(QStringLiteral("DELETE FROM TDoc WHERE FDocID = ?1"), {gone});
        auto reload = std::make_unique<TDownloadTask>(options(server.url(QStringLiteral("/mine.htm")), 1, gone), cab.dm());
        QVERIFY(waitFinished({reload.get()}));
        // The reload gets a fresh id above the deleted one, and its row exists.
        QVERIFY(reload->docId() > gone);
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDoc WHERE FDocID = ?1"), {reload->docId()}), 1);
    }

    void restartStoresAnotherNewDocument()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"), "<p>p");
        TTaskList list;
        auto *task = new TDownloadTask(options(server.url(QStringLiteral("/p.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({task}));
        const int first = task->docId();
        // Requeueing a finished task runs it again; the second run stores a second document with a
        // higher id instead of writing over the first.
        task->requeue();
        QVERIFY(waitFinished({task}));
        QVERIFY(task->docId() > first);
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDoc")), 2);
    }

    void withoutResourcesThePageIsStoredAsFetched()
    {
        Cabinet cab;
        HttpTestServer server;
        const QByteArray page("<img src=\"a.gif\"><a href=\"x.htm\">x</a>");
        server.addPage(QStringLiteral("/p.htm"), page);
        TDownloadTask::Options o = options(server.url(QStringLiteral("/p.htm")));
        // With resources switched off the stored content must equal the fetched bytes exactly, no
        // picture may be requested, and no dependency rows appear.
        o.downloadResources = false;
        auto task = std::make_unique<TDownloadTask>(o, cab.dm());
        QVERIFY(waitFinished({task.get()}));
        QCOMPARE(cab.rows(QStringLiteral("SELECT FContent FROM TDoc"))[0][0].toUtf8(), page);
        QCOMPARE(server.hits(QStringLiteral("/a.gif")), 0);
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDep")), 0);
    }

    void slowFetchIsCutAfterTheTimeout()
    {
        FakeClock clock;
        Cabinet cab;
        // A time-out of 180 seconds on the fake clock, while the stalled picture would take 20
        // real seconds.
        cab.global().timeout = 180;
        HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"), "<img src=\"fast.gif\"><img src=\"stuck.gif\">");
        server.addPage(QStringLiteral("/fast.gif"), Gif, "image/gif");
        server.addStall(QStringLiteral("/stuck.gif"), 20000, Gif);
        TTaskList list;
        auto *task = new TDownloadTask(options(server.url(QStringLiteral("/p.htm"))), cab.dm(), &list);
        // Advances the clock only once the stuck picture has really been requested.
        QTRY_COMPARE(server.hits(QStringLiteral("/stuck.gif")), 1);
        // Exactly 180 seconds is not yet past the time-out, so this tick leaves the task
        // downloading.
        clock.advance(180 * 1000);
        list.check();
        QCOMPARE(task->state(), int(TDownloadTask::Downloading));   // not past the time-out yet
        // One more second is past it; the next tick of the list must cut the fetch.
        clock.advance(1000);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(waitFinished({task}));
        // Ending within 5 real seconds, well short of the 20-second stall, shows the fetch was cut
        // and not simply waited out.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        QCOMPARE(task->missingResources(), QStringList{server.url(QStringLiteral("/stuck.gif"))});
        // Only the fast picture is linked; the cut one is reported as missing.
        QCOMPARE(cab.rows(QStringLiteral("SELECT FResName FROM TDep")), QList<QStringList>{{QStringLiteral("temp.files\\fast.gif")}});
    }

    void hostileResourcesAreReportedAndTheRestStored()
    {
        Cabinet cab;
        // One megabyte, which the log text below gives as 1048576 bytes.
        cab.global().resourceSizeLimit = 1;   // megabytes
        HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"), "<img src=\"good.gif\"><img src=\"bomb.gif\"><img src=\"endless.gif\">");
        server.addPage(QStringLiteral("/good.gif"), Gif, "image/gif");
        // A compressed answer that grows to 64 MB, and below it an answer with no end; both must
        // be stopped at the 1 MB limit with the same log text.
        server.addGzipBomb(QStringLiteral("/bomb.gif"), 64 * FetchSettings::MB);
        server.addEndless(QStringLiteral("/endless.gif"));
        auto task = std::make_unique<TDownloadTask>(options(server.url(QStringLiteral("/p.htm"))), cab.dm());
        QVERIFY(waitFinished({task.get()}));
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        QStringList missing = task->missingResources();
        missing.sort();
        QCOMPARE(missing, QStringList({server.url(QStringLiteral("/bomb.gif")), server.url(QStringLiteral("/endless.gif"))}));
        const QString tooLarge = QStringLiteral(" 下载出错: the answer is larger than the limit of 1048576 bytes");
        QVERIFY(logOf(*task).contains(server.url(QStringLiteral("/bomb.gif")) + tooLarge));
        QVERIFY(logOf(*task).contains(server.url(QStringLiteral("/endless.gif")) + tooLarge));
        // The good picture is still stored next to the two rejected ones.
        QCOMPARE(cab.rows(QStringLiteral("SELECT FResName FROM TDep")), QList<QStringList>{{QStringLiteral("temp.files\\good.gif")}});
    }

    // Every picture is stored or named as missing, with no more worker threads than the setting.
    void pageWithTwentyThousandPictures()
    {
        Cabinet cab;
        cab.global().fetchThreads = 8;
        HttpTestServer server;
        const int count = 20000;
        QByteArray page;
        QStringList gone;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/p/%1.gif").arg(i);
            page += "<img src=\"" + path.toUtf8() + "\">";
            // i % 2000 == 7 picks 7, 2007, … 18007: ten addresses with no page behind them.
            if (i % 2000 == 7)
                gone << server.url(path);   // answers 404
            else
                server.addPage(path, Gif + QByteArray::number(i), "image/gif");
        }
        server.addPage(QStringLiteral("/p/index.htm"), page);
        const int threadsBefore = threadCount();
        int peakThreads = threadsBefore;
        QTimer sampler;
        // Samples the process's thread count every 20 ms and keeps the highest value seen.
        connect(&sampler, &QTimer::timeout, [&] { peakThreads = std::max(peakThreads, threadCount()); });
        sampler.start(20);
        QElapsedTimer timer;
        timer.start();
        TTaskList list;
        auto *task = new TDownloadTask(options(server.url(QStringLiteral("/p/index.htm"))), cab.dm(), &list);
        // Allows up to 300000 ms for all twenty thousand pictures.
        QVERIFY(waitFinished({task}, 300000));
        qInfo("%d pictures in %lld ms, at most %d worker threads", count, timer.elapsed(), peakThreads - threadsBefore);
        // Growth above the starting count must stay within the eight fetch threads; where the
        // status file cannot be read both counts are 0.
        QVERIFY2(peakThreads - threadsBefore <= 8, qPrintable(QString::number(peakThreads - threadsBefore)));
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        QStringList missing = task->missingResources();
        missing.sort();
        gone.sort();
        QVERIFY2(missing == gone, qPrintable(logOf(*task).filter(QStringLiteral("下载出错")).join(QLatin1Char('\n'))));
        for (const QString &address : gone)
            QVERIFY(logOf(*task).contains(address + QStringLiteral(" 下载出错: The requested URL returned error: 404")));
        // 20000 pictures less the 10 missing ones leaves 19990 dependency rows.
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDep WHERE FDocID = ?1"), {task->docId()}), count - int(gone.size()));
        // 20001 requests in all: every picture exactly once, the missing ones included, plus the
        // page itself.
        QCOMPARE(server.totalHits(), count + 1);
    }

    void stoppedTaskEndsAndIsNotRestarted()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addSlow(QStringLiteral("/slow.htm"), QByteArray(4000, 'x'), 100, 200);
        TTaskList list;
        auto *task = new TDownloadTask(options(server.url(QStringLiteral("/slow.htm"))), cab.dm(), &list);
        QTRY_COMPARE(server.hits(QStringLiteral("/slow.htm")), 1);
        // Stops the task only after the server has seen its request, so the stop hits a fetch that
        // is still running.
        task->stop();
        QVERIFY(waitFinished({task}));
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        // Waits a while and expects still one hit: the stopped task is not started again.
        QTest::qWait(100);
        QCOMPARE(server.hits(QStringLiteral("/slow.htm")), 1);
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDoc")), 0);
    }

    void listReportsRemovalAndTheEndOfItsWork()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/a.htm"), "<p>a");
        server.addStall(QStringLiteral("/b.htm"), 200, "<p>b");
        TTaskList list;
        QSignalSpy finished(&list, &TTaskList::allFinished);
        QSignalSpy removed(&list, &TTaskList::taskRemoved);
        auto *a = new TDownloadTask(options(server.url(QStringLiteral("/a.htm"))), cab.dm(), &list);
        auto *b = new TDownloadTask(options(server.url(QStringLiteral("/b.htm"))), cab.dm(), &list);
        // Right after being added both tasks wait for the list's first tick.
        QVERIFY(!list.isDownloading());   // both wait for the first tick
        QTRY_VERIFY(list.isDownloading());
        QVERIFY(waitFinished({a, b}));
        // allFinished is emitted once, when the last of the two tasks ends.
        QCOMPARE(finished.size(), 1);     // once, when the last one ended
        QVERIFY(!list.isDownloading());

        const quint64 id = a->id();
        // Removing a finished task emits taskRemoved with its id, and does not emit allFinished
        // again.
        list.removeTask(a);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).toULongLong(), id);
        QCOMPARE(list.tasks(), QList<TDownloadTask *>{b});
        QCOMPARE(finished.size(), 1);

        // Removing the last unfinished task ends the work too.
        b->requeue();
        list.removeTask(b);
        QCOMPARE(finished.size(), 2);
    }

    void onlyWebLinksAreQueued()
    {
        Cabinet cab;
        // The tasks stay waiting, so the list can be inspected before anything is fetched.
        cab.global().tasksInterval = 60000;   // the tasks stay waiting
        TTaskList list;
        // Title and address are trimmed; http and https are accepted in either letter case, while
        // mailto and ftp are refused with false.
        QVERIFY(queueLink(QStringLiteral(" Secure "), QStringLiteral(" https://h.example/a.htm "), 1, cab.dm(), list));
        QVERIFY(queueLink(QString(), QStringLiteral("HTTP://h.example/b.htm"), 1, cab.dm(), list));
        QVERIFY(!queueLink(QStringLiteral("mail"), QStringLiteral("mailto:x@h.example"), 1, cab.dm(), list));
        QVERIFY(!queueLink(QStringLiteral("ftp"), QStringLiteral("ftp://h.example/"), 1, cab.dm(), list));
        QCOMPARE(list.tasks().size(), 2);
        QCOMPARE(list.tasks()[0]->title(), QStringLiteral("Secure"));
        QCOMPARE(list.tasks()[0]->url(), QStringLiteral("https://h.example/a.htm"));
        // An empty title is replaced by a fixed prefix followed by the date and time.
        QVERIFY(QRegularExpression(QStringLiteral("^新文档 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(list.tasks()[1]->title()).hasMatch());
        QCOMPARE(list.unfinishedCount(), 2);
    }

    void droppedSelectionsBecomeTasks()
    {
        Cabinet cab;
        cab.global().tasksInterval = 60000;
        // The SourceURL line gives the base for the relative links; the fragment holds three web
        // links and one mailto link.
        const QString three = QStringLiteral(
            "SourceURL:http://h.example/news/\r\n<!--StartFragment--><a href=\"1.htm\">One</a> <a href=\"mailto:x@h.example\">Mail</a>"
            " <a href=\"2.htm\">Two</a> <a href=\"https://s.example/3.htm\">Three</a><!--EndFragment-->");
        TTaskList list;
        QStringList offered;
        int all = 0;
        // The chooser is offered the titles of the web links only, while count gives all four
        // links; it returns the indexes 0 and 2, which are One and Three.
        const auto chosen = dropHtml(three, 12, cab.dm(), list, [&](const QStringList &titles, const QStringList &, int count, bool &) {
            offered = titles;
            all = count;
            return QList<int>{0, 2};
        });
        QCOMPARE(offered, QStringList({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
        QCOMPARE(all, 4);
        QCOMPARE(chosen.size(), 2);
        // chosen[1] is Three, with its absolute https address and the folder passed to dropHtml.
        QCOMPARE(chosen[1]->url(), QStringLiteral("https://s.example/3.htm"));
        QCOMPARE(chosen[1]->folderId(), 12);

        // Without a chooser all three web links are queued.
        QCOMPARE(dropHtml(three, 1, cab.dm(), list).size(), 3);   // no chooser: every web link
        // A single link is queued even though the chooser returns an empty list.
        QCOMPARE(dropHtml(QStringLiteral("<a href=\"http://h.example/x\">X</a>"), 1, cab.dm(), list,
                          [](const QStringList &, const QStringList &, int, bool &) { return QList<int>{}; }).size(), 1);
        // Six tasks: two, then three, then one.
        QCOMPARE(list.tasks().size(), 6);
    }
};

// Builds a main() that needs no GUI application and runs the private slots in the order they are
// declared.
QTEST_GUILESS_MAIN(TestCaptureTask)
#include "tst_capture_task.moc"
