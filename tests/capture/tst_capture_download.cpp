// Download workers against the loopback test server: redirects, the retry policy and its status
// lines, the three failure kinds, parsing of pages but not of pictures, the bounds that hostile
// answers run into, and the worker pool.
#include "FakeClock.h"
#include "HttpTestServer.h"
#include "TestHome.h"
#include "capture/DownloadThread.h"
#include "capture/fetch/FetchPool.h"
#include "capture/fetch/HttpFetch.h"
#include "capture/ProgressList.h"

#include <QtTest>
#include <memory>

using namespace kestrum;
using kestrum::test::FakeClock;
using kestrum::test::HttpTestServer;

namespace {

// The parse table handed to each worker: img src as image and a href as link.
const ParseCommandTable Table(QList<ParseCommand>{{"img", "src", "image", "rs"}, {"a", "href", "link", "ap"}});

// Runs one worker to its end and keeps every status line it published, in order.
struct Run
{
    QObject context;   // receives the queued notices; gone with the run
    std::unique_ptr<TDownloadThread> thread;
    QStringList statuses;
    bool ended = false;
};

// Builds the worker's Setup, and its end callback joins the thread and sets ended. Status lines
// are picked from the shared Notifier by this worker's fetchId, and the connection is made before
// start so the first line is kept. Both the callback and the connection hang on run->context, so
// they go away with the Run.
std::unique_ptr<Run> startFetch(const QString &url, FetchSettings settings = {}, bool isResource = false,
                                bool isBinary = false, const QString &local = QStringLiteral("temp.tmp"))
{
    auto run = std::make_unique<Run>();
    TDownloadThread::Setup setup;
    setup.url = url;
    setup.isResource = isResource;
    setup.isBinary = isBinary;
    setup.localFileName = local;
    setup.settings = settings;
    setup.table = Table;
    // A raw pointer is captured because run is moved to the caller, while the Run object itself
    // stays at the same address.
    Run *r = run.get();
    run->thread = std::make_unique<TDownloadThread>(setup, &run->context, [r](TDownloadThread *t) {
        t->join();
        r->ended = true;
    });
    const quint64 id = run->thread->fetchId();
    QObject::connect(&Notifier::instance(), &Notifier::fetchProgress, &run->context,
                     [r, id](const FetchProgressInfo &info) {
                         if (info.fetchId == id)
                             r->statuses << info.status;
                     });
    run->thread->start();
    return run;
}

bool waitEnded(Run &run, int ms = 20000)
{
    // Events are pumped in 20 ms slices until the end callback has run or the deadline passes. The
    // last processEvents delivers status notices queued just before the end.
    QDeadlineTimer deadline(ms);
    while (!run.ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return run.ended;
}

FetchSettings quick(int retries = 0)
{
    FetchSettings s;
    s.retryTimes = retries;
    // A zero retry span makes retries start at once, with no wait between attempts.
    s.retrySpanSeconds = 0;
    s.readTimeoutSeconds = 5;
    return s;
}

} // namespace

class TestCaptureDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fetchesFollowsRedirectsAndParses()
    {
        HttpTestServer server;
        server.addRedirect(QStringLiteral("/old/a.htm"), QStringLiteral("/new/b.htm"));
        // After the redirect, pic.gif and next.htm must resolve against /new/. The Expires header
        // must be parsed as 16:00 UTC.
        server.addPage(QStringLiteral("/new/b.htm"), "<img src=\"pic.gif\"><a href=\"next.htm\">n</a>", "text/html", 200,
                       {{"Expires", "Thu, 01 Dec 2033 16:00:00 GMT"}});
        auto run = startFetch(server.url(QStringLiteral("/old/a.htm")), quick());
        QVERIFY(waitEnded(*run));
        TDownloadThread &t = *run->thread;
        QCOMPARE(t.fetchState(), int(TDownloadThread::Fetched));
        QCOMPARE(t.finalUrl(), server.url(QStringLiteral("/new/b.htm")));
        QCOMPARE(t.expires(), QDateTime(QDate(2033, 12, 1), QTime(16, 0), Qt::UTC));
        QVERIFY(t.parser());
        QCOMPARE(t.parser()->resultCode(), 0);
        QCOMPARE(t.parser()->resourceUrls(), QStringList{server.url(QStringLiteral("/new/pic.gif"))});
        QVERIFY(t.parser()->resultHtml().contains(server.url(QStringLiteral("/new/next.htm")).toUtf8()));
        QCOMPARE(run->statuses.first(), QStringLiteral("开始下载"));
        QCOMPARE(run->statuses.last(), QStringLiteral("完成"));
    }

    void sendsItsOwnClientHeaders()
    {
        HttpTestServer server;
        server.addPage(QStringLiteral("/h.htm"), "<p>");
        auto run = startFetch(server.url(QStringLiteral("/h.htm")), quick());
        QVERIFY(waitEnded(*run));
        QCOMPARE(server.lastHeader(QStringLiteral("/h.htm"), "User-Agent"), HttpFetch::userAgent());
        QVERIFY(HttpFetch::userAgent().startsWith("Kestrum/"));
        QVERIFY(server.lastHeader(QStringLiteral("/h.htm"), "Accept-Encoding").contains("gzip"));
    }

    void goesThroughTheProxyWithItsCredentials()
    {
        HttpTestServer proxy;
        // A proxy is asked for the whole address.
        proxy.addPage(QStringLiteral("http://far.example/p.htm"), "<p>via proxy");
        FetchSettings s = quick();
        s.useProxy = true;
        s.proxy = QStringLiteral("127.0.0.1");
        s.proxyPort = proxy.port();
        s.proxyVerify = true;
        s.proxyUserName = QStringLiteral("user");
        s.proxyPassword = QStringLiteral("secret");
        auto run = startFetch(QStringLiteral("http://far.example/p.htm"), s);
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->fetchState(), int(TDownloadThread::Fetched));
        QCOMPARE(run->thread->content(), QByteArray("<p>via proxy"));
        // The Basic credentials are the base64 of "user:secret".
        QCOMPARE(proxy.lastHeader(QStringLiteral("http://far.example/p.htm"), "Proxy-Authorization"),
                 QByteArray("Basic ") + QByteArray("user:secret").toBase64());
    }

    void refusedConnectionsAreRetried()
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1/x.htm").arg(HttpTestServer::refusedPort());
        FetchSettings s = quick(3);
        s.retrySpanSeconds = 1;
        auto run = startFetch(url, s);
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->fetchState(), int(TDownloadThread::Failed));
        QStringList shown;
        for (const QString &line : run->statuses)
            shown << (line.contains(QLatin1String("onnect")) ? QStringLiteral("<error>") : line);
        QCOMPARE(shown, QStringList({QStringLiteral("<error>"), QStringLiteral("等待 1s 后重试"), QStringLiteral("重试 1"),
                                     QStringLiteral("<error>"), QStringLiteral("等待 1s 后重试"), QStringLiteral("重试 2"),
                                     QStringLiteral("<error>"), QStringLiteral("等待 1s 后重试"), QStringLiteral("重试 3"),
                                     QStringLiteral("<error>"), QStringLiteral("下载出错")}));
    }

    void failuresEndAtOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("state");
        QTest::newRow("404") << QStringLiteral("/missing.htm") << int(TDownloadThread::Failed);
        QTest::newRow("500") << QStringLiteral("/error.htm") << int(TDownloadThread::Failed);
        QTest::newRow("read time-out") << QStringLiteral("/stall.htm") << int(TDownloadThread::Failed);
        QTest::newRow("closed mid body") << QStringLiteral("/drop.gif") << int(TDownloadThread::ClosedByPeer);
    }
    // With 3 retries allowed, each failure kind still ends after a single request. The 1 s read
    // timeout ends the 5 s stall early. A body cut mid-way ends as ClosedByPeer with its own last
    // status, and no content is kept.
    void failuresEndAtOnce()
    {
        QFETCH(QString, path);
        QFETCH(int, state);
        HttpTestServer server;
        server.addPage(QStringLiteral("/error.htm"), "oops", "text/html", 500);
        server.addStall(QStringLiteral("/stall.htm"), 5000);
        server.addDrop(QStringLiteral("/drop.gif"), QByteArray(64 * 1024, 'x'));
        FetchSettings s = quick(3);
        s.readTimeoutSeconds = 1;
        auto run = startFetch(server.url(path), s);
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->fetchState(), state);
        QCOMPARE(server.hits(path), 1);
        QCOMPARE(run->statuses.last(), state == TDownloadThread::Failed ? QStringLiteral("下载出错") : QStringLiteral("终止"));
        QVERIFY(run->thread->content().isEmpty());
    }

    void withoutRetriesOneAttempt()
    {
        auto run = startFetch(QStringLiteral("http://127.0.0.1:%1/").arg(HttpTestServer::refusedPort()), quick(0));
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->fetchState(), int(TDownloadThread::Failed));
        // With retries at 0 there is one attempt, so only two status lines appear.
        QCOMPARE(run->statuses.size(), 2);   // the error, then "下载出错"
    }

    void droppedConnectionFailsWithoutRetry()
    {
        HttpTestServer server;
        server.addSlow(QStringLiteral("/slow.gif"), QByteArray(4000, 'p'), 100, 300);
        auto run = startFetch(server.url(QStringLiteral("/slow.gif")), quick(3), true, true);
        // The connection is dropped after the body has started, 400 ms in. The result is Failed
        // after one request even though 3 retries are allowed.
        QTRY_VERIFY(run->thread->startedAt() > 0);
        QTest::qWait(400);
        run->thread->dropConnection();
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->fetchState(), int(TDownloadThread::Failed));
        QCOMPARE(server.hits(QStringLiteral("/slow.gif")), 1);
    }

    void slowBodiesReportProgressAndArriveWhole()
    {
        HttpTestServer server;
        const QByteArray body(3000, 'b');
        // The 3000 bytes arrive slowly in parts, so at least one progress line must show a count
        // against the 3000 total. The folder is taken from the local name, up to and including the
        // last backslash.
        server.addSlow(QStringLiteral("/slow.gif"), body, 500, 150);
        TProgressList progress;
        auto run = startFetch(server.url(QStringLiteral("/slow.gif")), quick(), true, true,
                              QStringLiteral("temp.files\\slow.gif"));
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->content(), body);
        QVERIFY(!run->thread->parser());   // pictures are never parsed
        QCOMPARE(run->thread->localFolder(), QStringLiteral("temp.files\\"));
        QVERIFY(run->statuses.contains(QStringLiteral("开始下载")));
        QVERIFY(std::any_of(run->statuses.begin(), run->statuses.end(),
                            [](const QString &s) { return s.startsWith(QStringLiteral("正在下载 ")) && s.endsWith(QLatin1String("/3000")); }));
    }

    void framePagesAreParsedWithTheirPrefix()
    {
        HttpTestServer server;
        server.addPage(QStringLiteral("/f/left.htm"), "<img src=\"a.gif\">");
        // A frame page stored as temp.files\left.htm names its own resources under left.files\,
        // after its file name without the folder.
        auto run = startFetch(server.url(QStringLiteral("/f/left.htm")), quick(), true, false,
                              QStringLiteral("temp.files\\left.htm"));
        QVERIFY(waitEnded(*run));
        QVERIFY(run->thread->parser());
        QCOMPARE(run->thread->parser()->localNames(), QStringList{QStringLiteral("left.files\\a.gif")});
    }

    void nonAsciiPagesKeepTheirBytes()
    {
        HttpTestServer server;
        const QByteArray gbk("<title>\xd6\xd0\xce\xc4</title><img src=\"\xd6\xd0.gif\">");
        server.addPage(QStringLiteral("/gbk.htm"), gbk, "text/html; charset=gbk");
        auto run = startFetch(server.url(QStringLiteral("/gbk.htm")), quick());
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->content(), gbk);
        // The page bytes are kept unconverted. The non-ASCII bytes in the picture's address are
        // percent-encoded byte for byte, D6 D0 becoming %D6%D0.
        QCOMPARE(run->thread->parser()->resourceUrls(), QStringList{server.url(QStringLiteral("/%D6%D0.gif"))});
    }

    // A page that reads otherwise without it gets the set its header names written into its head.
    void theHeadersCharsetIsWrittenIntoThePage()
    {
        HttpTestServer server;
        const QByteArray big5("<html><head><title>\xa4\xa4\xa4\xe5</title></head></html>");
        server.addPage(QStringLiteral("/big5.htm"), big5, "text/html; charset=Big5");
        auto run = startFetch(server.url(QStringLiteral("/big5.htm")), quick());
        QVERIFY(waitEnded(*run));
        // The meta tag goes at the start of head, before the title.
        QCOMPARE(run->thread->content(),
            QByteArray("<html><head><meta charset=\"Big5\"><title>\xa4\xa4\xa4\xe5</title></head></html>"));
    }

    void progressListKeepsOneSlotPerFetch()
    {
        HttpTestServer server;
        server.addPage(QStringLiteral("/a.gif"), "GIF89a", "image/gif");
        TProgressList progress;
        TDownloadThread::Setup setup;
        setup.url = server.url(QStringLiteral("/a.gif"));
        setup.isResource = setup.isBinary = true;
        setup.progress = &progress;
        bool ended = false;
        // The progress slot exists from construction with its preparing status. The fetch then
        // updates that same slot, so the size stays 1 and ends as Fetched.
        TDownloadThread t(setup, &Notifier::instance(), [&ended](TDownloadThread *) { ended = true; });
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.snapshot().first().status, QStringLiteral("准备下载"));
        t.start();
        QTRY_VERIFY(ended);
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.snapshot().first().status, QStringLiteral("完成"));
        QCOMPARE(progress.snapshot().first().state, int(TDownloadThread::Fetched));
    }

    void hostileAnswersEndAsFailedFetches_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QString>("error");
        // Redirects to file: and ftp: fail with the scheme named. The announced 3 MB page exceeds
        // the 2 MB page limit. The endless bodies run into the 2 MB page or 1 MB resource limit,
        // and the compressed picture inflating to 64 MB runs into the 1 MB resource limit.
        QTest::newRow("redirect to file:") << QStringLiteral("/to-file") << false << QStringLiteral("file");
        QTest::newRow("redirect to ftp:") << QStringLiteral("/to-ftp") << true << QStringLiteral("ftp");
        QTest::newRow("announced too large") << QStringLiteral("/large.htm") << false << QStringLiteral("larger than");
        QTest::newRow("endless page") << QStringLiteral("/endless.htm") << false << QStringLiteral("larger than");
        QTest::newRow("endless picture") << QStringLiteral("/endless.gif") << true << QStringLiteral("larger than");
        QTest::newRow("gzip bomb") << QStringLiteral("/bomb.gif") << true << QStringLiteral("larger than");
    }
    void hostileAnswersEndAsFailedFetches()
    {
        QFETCH(QString, path);
        QFETCH(bool, binary);
        QFETCH(QString, error);
        HttpTestServer server;
        server.addRedirect(QStringLiteral("/to-file"), QStringLiteral("file:///etc/passwd"));
        server.addRedirect(QStringLiteral("/to-ftp"), QStringLiteral("ftp://127.0.0.1/pub/x.gif"));
        server.addPage(QStringLiteral("/large.htm"), QByteArray(3 * 1024 * 1024, 'l'));
        server.addEndless(QStringLiteral("/endless.htm"));
        server.addEndless(QStringLiteral("/endless.gif"));
        server.addGzipBomb(QStringLiteral("/bomb.gif"), 64 * FetchSettings::MB);   // about 64 KB on the wire
        FetchSettings s = quick(3);
        s.pageSizeLimit = 2 * FetchSettings::MB;
        s.resourceSizeLimit = 1 * FetchSettings::MB;
        auto run = startFetch(server.url(path), s, binary, binary);
        QVERIFY(waitEnded(*run));
        // Every row must end as Failed with no content, after one request despite 3 retries.
        QCOMPARE(run->thread->fetchState(), int(TDownloadThread::Failed));
        QVERIFY2(run->thread->lastError().contains(error, Qt::CaseInsensitive), qPrintable(run->thread->lastError()));
        QVERIFY(run->thread->content().isEmpty());
        QCOMPARE(run->statuses.last(), QStringLiteral("下载出错"));
        QCOMPARE(server.hits(path), 1);   // a broken bound is no network failure: never retried
    }

    void compressedAnswersUnderTheCapArrive()
    {
        HttpTestServer server;
        server.addGzipBomb(QStringLiteral("/zeros.gif"), 512 * 1024);
        FetchSettings s = quick();
        // An inflated size equal to the limit is accepted, so the limit itself is allowed and only
        // going past it fails.
        s.resourceSizeLimit = 512 * 1024;   // exactly the inflated size
        auto run = startFetch(server.url(QStringLiteral("/zeros.gif")), s, true, true);
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->fetchState(), int(TDownloadThread::Fetched));
        QCOMPARE(run->thread->content(), QByteArray(512 * 1024, '\0'));
    }

    void dripFeedIsCutByTheLowSpeedRule()
    {
        FakeClock clock;
        HttpTestServer server;
        // About 50 bytes a second against a 1024 byte limit over a 30 s window. At 29 s nothing is
        // judged; 2 s more passes the window and ends the fetch. Less than 5 s of real time shows
        // the fake clock drove it.
        server.addDrip(QStringLiteral("/drip.gif"), 1, 20);   // 50 bytes a second
        FetchSettings s = quick(3);
        s.lowSpeedLimit = 1024;
        s.lowSpeedSeconds = 30;
        QElapsedTimer timer;
        timer.start();
        auto run = startFetch(server.url(QStringLiteral("/drip.gif")), s, true, true);
        QTRY_VERIFY(run->statuses.contains(QStringLiteral("开始下载")));
        clock.advance(29000);
        QTest::qWait(100);
        QVERIFY(!run->ended);   // within the window nothing is judged
        clock.advance(2000);
        QVERIFY(waitEnded(*run));
        QCOMPARE(run->thread->fetchState(), int(TDownloadThread::Failed));
        QVERIFY2(run->thread->lastError().contains(QLatin1String("slower than 1024 bytes a second")),
                 qPrintable(run->thread->lastError()));
        QCOMPARE(server.hits(QStringLiteral("/drip.gif")), 1);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void poolBoundsItsWorkersAndDropsWaitingFetches()
    {
        // Six jobs that block until release, in a pool of two. The tickets are non-zero, two jobs
        // run and four wait. The last job is cancelled: true the first time, false the second.
        // After release the other five run and the worker count stays 2.
        TFetchPool pool(2);
        std::atomic<bool> release{false};
        std::atomic<int> ran{0};
        QList<quint64> tickets;
        for (int i = 0; i < 6; ++i) {
            tickets << pool.submit([&] {
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++ran;
            });
        }
        QVERIFY(!tickets.contains(0));
        QCOMPARE(pool.workerCount(), 2);
        QTRY_COMPARE(pool.waitingCount(), 4);
        QVERIFY(pool.cancel(tickets.last()));
        QVERIFY(!pool.cancel(tickets.last()));
        release = true;
        QTRY_COMPARE(ran.load(), 5);
        QCOMPARE(pool.workerCount(), 2);

        // A fetch waiting for a worker is taken out of the line when it goes, without waiting.
        HttpTestServer server;
        server.addStall(QStringLiteral("/busy.gif"), 2000);
        server.addPage(QStringLiteral("/later.gif"), "GIF89a", "image/gif");
        TFetchPool one(1);
        auto setup = [&](const QString &path) {
            TDownloadThread::Setup st;
            st.url = server.url(path);
            st.isResource = st.isBinary = true;
            st.pool = &one;
            return st;
        };
        QObject context;
        // The busy fetch holds the pool's only worker for 2 s. later waits in the queue, and
        // destroying it at the end of the block removes it from the queue in under 1 s, before it
        // ever requests its page.
        TDownloadThread busy(setup(QStringLiteral("/busy.gif")), &context, {});
        busy.start();
        QTRY_COMPARE(server.hits(QStringLiteral("/busy.gif")), 1);
        QElapsedTimer timer;
        timer.start();
        {
            TDownloadThread later(setup(QStringLiteral("/later.gif")), &context, {});
            later.start();
            QCOMPARE(one.waitingCount(), 1);
        }
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(one.waitingCount(), 0);
        QCOMPARE(server.hits(QStringLiteral("/later.gif")), 0);
    }

    void stoppedTaskFetchesNothing()
    {
        HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"), "<p>");
        // With taskState set to 5 before start, the worker ends without requesting the page and
        // without a parser.
        std::atomic<int> taskState{5};
        TDownloadThread::Setup setup;
        setup.url = server.url(QStringLiteral("/p.htm"));
        setup.taskState = &taskState;
        bool ended = false;
        TDownloadThread t(setup, &Notifier::instance(), [&ended](TDownloadThread *) { ended = true; });
        t.start();
        QTRY_VERIFY(ended);
        QCOMPARE(server.hits(QStringLiteral("/p.htm")), 0);
        QVERIFY(!t.parser());
    }
};

QTEST_GUILESS_MAIN(TestCaptureDownload)
#include "tst_capture_download.moc"
