// Capture as shown against the loopback server: pages that take their shape from their scripts
// are stored as the reader saw them, inert; an answer slower than the quiet time is waited for;
// a page that never ends costs its time limit and holds back none of the pages rendered beside
// it; a renderer that is killed fails only the pages it was rendering. Needs kestrum-render
// beside the test (it is built wherever Qt WebEngine is).
#include "CaptureFixture.h"
#include "HttpTestServer.h"
#include "capture/CaptureWay.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "store/Rendering.h"

#include <QRegularExpression>
#include <QtTest>
#include <csignal>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Renders through the client directly and keeps each answer, in the order they came.
struct Answers
{
    QList<QPair<QString, RenderResult>> got;
    void ask(TRenderClient &client, const QString &url, QObject *context, int limitMs = 30000)
    {
        RenderRequest r;
        r.url = url;
        r.timeLimitMs = limitMs;
        client.render(r, context, [this, url](const RenderResult &result) { got.append({url, result}); });
    }
    bool waitFor(int count, int ms)
    {
        return QTest::qWaitFor([&] { return got.size() >= count; }, ms);
    }
    const RenderResult *of(const QString &url) const
    {
        for (const auto &[u, r] : got) {
            if (u == url)
                return &r;
        }
        return nullptr;
    }
};

QString logText(const TDownloadTask &t)
{
    QStringList lines;
    for (const TTaskLogEntry &e : t.log())
        lines << e.text;
    return lines.join(QLatin1Char('\n'));
}

TDownloadTask::Options shown(const QString &url)
{
    TDownloadTask::Options o = options(url);
    o.rendered = true;
    return o;
}

// An article as platforms publish it: pictures named in data-src, the text hidden until a
// script shows it, cards in shadow roots, a chart on a canvas, a frame whose page a script
// fills, and the usual handlers, scripts and <noscript>.
const QByteArray Article = R"html(<!DOCTYPE html><html><head><title>Article</title>
<script>
document.addEventListener('DOMContentLoaded', function () {
  for (const img of document.querySelectorAll('img[data-src]')) img.src = img.dataset.src;
  document.getElementById('body').style.display = 'block';
  customElements.define('news-card', class extends HTMLElement {
    constructor() { super(); this.attachShadow({mode: 'open'}).innerHTML = '<p class="c">card drawn in a shadow root</p><img src="card.png">'; }
  });
  const c = document.getElementById('chart').getContext('2d');
  c.fillStyle = '#c00'; c.fillRect(0, 0, 40, 30);
  document.getElementById('f').contentDocument.body.innerHTML = '';
});
</script></head>
<body onload="window.loaded = 1">
<div id="body" style="display:none">the text a script shows</div>
<img data-src="pic/photo.png" alt="photo" onclick="alert(1)">
<news-card></news-card>
<canvas id="chart" width="40" height="30"></canvas>
<noscript>enable scripts</noscript>
<a href="javascript:void(0)" onmouseover="x()">nothing</a>
<iframe id="f" src="frame.htm"></iframe>
</body></html>)html";

const QByteArray Frame = R"html(<html><body><p id="p">frame as sent</p>
<script>document.getElementById('p').textContent = 'frame as shown'; var i = document.createElement('img'); i.src = 'pic/inframe.png'; document.body.appendChild(i);</script>
</body></html>)html";

} // namespace

class TestCaptureRendered : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TRenderClient::isAvailable())
            QSKIP("kestrum-render is not built here (no Qt WebEngine)");
    }

    void scriptedPageIsStoredAsShownAndInert()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/a/article.htm"), Article);
        server.addPage(QStringLiteral("/a/frame.htm"), Frame);
        server.addPage(QStringLiteral("/a/pic/photo.png"), "PNG-photo", "image/png");
        server.addPage(QStringLiteral("/a/pic/inframe.png"), "PNG-inframe", "image/png");
        server.addPage(QStringLiteral("/a/card.png"), "PNG-card", "image/png");
        TTaskList list;
        const QString url = server.url(QStringLiteral("/a/article.htm"));
        auto *task = new TDownloadTask(shown(url), cab.dm(), &list);
        QVERIFY(waitFinished({task}, 60000));
        QVERIFY2(task->state() == TDownloadTask::Done, qPrintable(logText(*task)));
        const int doc = task->docId();

        const auto row = cab.rows(QStringLiteral("SELECT FFrom, FContent FROM TDoc WHERE FDocID = ?1"), {doc});
        QCOMPARE(row.size(), 1);
        QCOMPARE(row[0][0], url);
        const QString page = row[0][1];
        QVERIFY(page.contains(QLatin1String("the text a script shows")));
        QVERIFY(!page.contains(QLatin1String("display:none")));
        QVERIFY(page.contains(QLatin1String("src=\"temp.files\\photo.png\"")));
        QVERIFY(page.contains(QLatin1String("<template shadowrootmode=\"open\"")));
        QVERIFY(page.contains(QLatin1String("card drawn in a shadow root")));
        QVERIFY(page.contains(QLatin1String("src=\"data:image/png;base64,")));
        QVERIFY(!page.contains(QLatin1String("<canvas")));
        QVERIFY(page.contains(QLatin1String("<meta charset=\"utf-8\">")));
        // Inert: no script, no handler, no script address, nothing for a browser without scripts.
        const QRegularExpression handler(QStringLiteral("\\son[a-z]+\\s*="), QRegularExpression::CaseInsensitiveOption);
        QVERIFY(!page.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        QVERIFY(!page.contains(handler));
        QVERIFY(!page.contains(QLatin1String("javascript:"), Qt::CaseInsensitive));
        QVERIFY(!page.contains(QLatin1String("<noscript"), Qt::CaseInsensitive));

        // Pictures the scripts named (in the page, a shadow root and the frame) are stored and
        // linked; the same-origin frame is stored as its script left it.
        const auto deps = cab.rows(QStringLiteral("SELECT TDep.FResName, TRes.FFrom FROM TDep JOIN TRes ON TRes.FResID = "
                                                  "TDep.FResID WHERE TDep.FDocID = ?1 ORDER BY TRes.FFrom"),
            {doc});
        QStringList from;
        for (const QStringList &d : deps)
            from << d[1];
        QCOMPARE(from,
            QStringList({server.url(QStringLiteral("/a/card.png")), server.url(QStringLiteral("/a/frame.htm")),
                server.url(QStringLiteral("/a/pic/inframe.png")), server.url(QStringLiteral("/a/pic/photo.png"))}));
        const QString frame = cab.rows(
            QStringLiteral("SELECT FRes FROM TRes WHERE FFrom = ?1"), {server.url(QStringLiteral("/a/frame.htm"))})[0][0];
        QVERIFY(frame.contains(QLatin1String("frame as shown")));
        QVERIFY(!frame.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        QCOMPARE(server.hits(QStringLiteral("/a/frame.htm")), 1); // the renderer's, not a second fetch

        // Shown with scripts off, the stored copy reaches every picture through its local names.
        QTemporaryDir dir;
        const QString file = Rendering::writeDocumentFiles(cab.db(), doc, dir.path());
        QVERIFY(QFile::exists(QFileInfo(file).dir().filePath(QStringLiteral("temp.files/photo.png"))));

        // The document remembers its way, and forgets it with the document.
        QCOMPARE(captureWayOf(cab.db(), doc), CaptureWay::AsShown);
        cab.db().exec(QStringLiteral("DELETE FROM TDoc WHERE FDocID = %1").arg(doc));
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDocCapture")), 0);
    }

    // A reload in place keeps the document and, as sent, forgets that it was captured as shown.
    void reloadInPlaceFollowsTheChosenWay()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(
            QStringLiteral("/p.htm"), "<p id=p>sent</p><script>document.getElementById('p').textContent='shown'</script>");
        TTaskList list;
        auto *first = new TDownloadTask(shown(server.url(QStringLiteral("/p.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({first}, 60000));
        QCOMPARE(first->state(), int(TDownloadTask::Done));
        const int doc = first->docId();
        QCOMPARE(captureWayOf(cab.db(), doc), CaptureWay::AsShown);
        TDownloadTask::Options again = options(server.url(QStringLiteral("/p.htm")), 1, doc);
        auto *second = new TDownloadTask(again, cab.dm(), &list);
        QVERIFY(waitFinished({second}, 60000));
        QCOMPARE(second->docId(), doc);
        QCOMPARE(captureWayOf(cab.db(), doc), CaptureWay::AsSent);
        QVERIFY(cab.rows(QStringLiteral("SELECT FContent FROM TDoc WHERE FDocID = ?1"), {doc})[0][0].contains(
            QLatin1String(">sent<")));
    }

    void pageThatNeverEndsFailsAtItsLimitAndTheNextRuns()
    {
        Cabinet cab;
        cab.global().renderTimeLimit = 3;
        HttpTestServer server;
        server.addPage(QStringLiteral("/loop.htm"), "<p>x</p><script>for (;;) {}</script>");
        server.addPage(QStringLiteral("/ok.htm"), "<p>fine</p>");
        TTaskList list;
        auto *loop = new TDownloadTask(shown(server.url(QStringLiteral("/loop.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({loop}, 30000));
        auto *ok = new TDownloadTask(shown(server.url(QStringLiteral("/ok.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({ok}, 60000));
        QCOMPARE(loop->state(), int(TDownloadTask::Failed));
        QVERIFY(!loop->pageStored());
        QVERIFY2(logText(*loop).contains(QLatin1String("time limit of 3 s")), qPrintable(logText(*loop)));
        QCOMPARE(ok->state(), int(TDownloadTask::Done));
        QCOMPARE(cab.number(QStringLiteral("SELECT COUNT(*) FROM TDoc")), 1);
    }

    // The page waits for its own answer for longer than the quiet time: it is snapshotted once
    // the answer is in, not as soon as no request has started for a while.
    void answerSlowerThanTheQuietTimeIsAwaited()
    {
        Cabinet cab;
        cab.global().renderQuietTime = 300;
        HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"),
            "<p id=p>waiting</p><script>addEventListener('load', () => fetch('late.txt').then(r => r.text())"
            ".then(t => { document.getElementById('p').textContent = t; }));</script>");
        server.addStall(QStringLiteral("/late.txt"), 1000, "the answer came");
        TTaskList list;
        auto *task = new TDownloadTask(shown(server.url(QStringLiteral("/p.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({task}, 60000));
        QCOMPARE(task->state(), int(TDownloadTask::Done));
        const QString content = cab.rows(QStringLiteral("SELECT FContent FROM TDoc WHERE FDocID = ?1"), {task->docId()})[0][0];
        QVERIFY2(content.contains(QLatin1String("the answer came")), qPrintable(content));
    }

    // Pages are rendered side by side in one helper: a page whose script never ends fails at its
    // own limit, while the pages beside it are done long before, in the same process.
    void hangingPageHoldsBackNoOther()
    {
        HttpTestServer server;
        server.addPage(QStringLiteral("/loop.htm"), "<p>x</p><script>for (;;) {}</script>");
        server.addPage(QStringLiteral("/a.htm"), "<p>a</p>");
        server.addPage(QStringLiteral("/b.htm"), "<p>b</p>");
        TRenderClient client;
        client.setPagesAtOnce(3);
        QObject context;
        Answers answers;
        answers.ask(client, server.url(QStringLiteral("/loop.htm")), &context, 20000);
        answers.ask(client, server.url(QStringLiteral("/a.htm")), &context);
        answers.ask(client, server.url(QStringLiteral("/b.htm")), &context);
        QVERIFY(answers.waitFor(2, 18000));
        QCOMPARE(answers.got.size(), 2);
        QVERIFY(answers.of(server.url(QStringLiteral("/a.htm")))->ok);
        QVERIFY(answers.of(server.url(QStringLiteral("/b.htm")))->ok);
        QCOMPARE(client.processStarts(), 1);
        QVERIFY(answers.waitFor(3, 30000));
        const RenderResult *loop = answers.of(server.url(QStringLiteral("/loop.htm")));
        QVERIFY(!loop->ok);
        QVERIFY2(loop->error.contains(QLatin1String("time limit of 20 s")), qPrintable(loop->error));
    }

    // A helper killed under two pages fails both, each saying why; the page still queued behind
    // them goes to a new helper and is done.
    void killedRendererFailsThePagesInFlightAndTheQueueGoesOn()
    {
        HttpTestServer server;
        server.addPage(QStringLiteral("/s1.htm"), "<img src=stall.png>");
        server.addPage(QStringLiteral("/s2.htm"), "<img src=stall.png?2>");
        server.addStall(QStringLiteral("/stall.png"), 20000, "PNG");
        server.addPage(QStringLiteral("/ok.htm"), "<p>fine</p>");
        TRenderClient client;
        client.setPagesAtOnce(2);
        QObject context;
        int started = 0;
        connect(&client, &TRenderClient::pageStarted, &context, [&](quint64) {
            if (++started == 2) {
                QTimer::singleShot(1500, &context, [&] {
                    if (const qint64 pid = client.processId(); pid > 0)
                        ::kill(pid_t(pid), SIGKILL);
                });
            }
        });
        Answers answers;
        for (const char *page : {"/s1.htm", "/s2.htm", "/ok.htm"})
            answers.ask(client, server.url(QLatin1String(page)), &context);
        QVERIFY(answers.waitFor(3, 60000));
        for (const char *page : {"/s1.htm", "/s2.htm"}) {
            const RenderResult *r = answers.of(server.url(QLatin1String(page)));
            QVERIFY(!r->ok);
            QVERIFY2(r->error.contains(QLatin1String("ended unexpectedly")), qPrintable(r->error));
        }
        QVERIFY(answers.of(server.url(QStringLiteral("/ok.htm")))->ok);
        QCOMPARE(client.processStarts(), 2);
    }

    void killedRendererFailsOnlyItsPage()
    {
        Cabinet cab;
        HttpTestServer server;
        // The picture keeps the load from finishing, so the renderer is busy when it is killed.
        server.addPage(QStringLiteral("/slow.htm"), "<img src=stall.png>");
        server.addStall(QStringLiteral("/stall.png"), 20000, "PNG");
        server.addPage(QStringLiteral("/ok.htm"), "<p>fine</p>");
        TTaskList list;
        QObject context;
        connect(
            &list.renderer(), &TRenderClient::pageStarted, &context,
            [&](quint64) {
                QTimer::singleShot(1500, &context, [&] {
                    const qint64 pid = list.renderer().processId();
                    if (pid > 0)
                        ::kill(pid_t(pid), SIGKILL);
                });
            },
            Qt::SingleShotConnection);
        auto *slow = new TDownloadTask(shown(server.url(QStringLiteral("/slow.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({slow}, 30000));
        auto *ok = new TDownloadTask(shown(server.url(QStringLiteral("/ok.htm"))), cab.dm(), &list);
        QVERIFY(waitFinished({ok}, 60000));
        QCOMPARE(slow->state(), int(TDownloadTask::Failed));
        QVERIFY2(logText(*slow).contains(QLatin1String("ended unexpectedly")), qPrintable(logText(*slow)));
        QCOMPARE(ok->state(), int(TDownloadTask::Done));
        QCOMPARE(list.renderer().processStarts(), 2);
    }

    void missingRendererIsSaidPlainly()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/p.htm"), "<p>x</p>");
        qputenv("KESTRUM_RENDER_PROGRAM", "/nonexistent/kestrum-render");
        TTaskList list;
        auto *task = new TDownloadTask(shown(server.url(QStringLiteral("/p.htm"))), cab.dm(), &list);
        const bool ended = waitFinished({task}, 10000);
        qunsetenv("KESTRUM_RENDER_PROGRAM");
        QVERIFY(ended);
        QCOMPARE(task->state(), int(TDownloadTask::Failed));
        QVERIFY(logText(*task).contains(QLatin1String("kestrum-render")));
        QCOMPARE(server.hits(QStringLiteral("/p.htm")), 0);
    }
};

QTEST_GUILESS_MAIN(TestCaptureRendered)
#include "tst_capture_rendered.moc"
