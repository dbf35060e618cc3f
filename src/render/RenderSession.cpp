#include "RenderSession.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkProxy>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cstdio>
#include <memory>

namespace kestrum::render {

namespace {

// Wall-clock milliseconds: the page's own timings (performance.timeOrigin) are on this clock.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool allowedScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("data")
        || scheme == QLatin1String("blob") || scheme == QLatin1String("about") || scheme == QLatin1String("ws")
        || scheme == QLatin1String("wss");
}

QString snapshotScript()
{
    static const QString text = [] {
        QFile f(QStringLiteral(":/kestrum-render/snapshot.js"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return text;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1) && !a.host().isEmpty();
}

QString requestKey(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// The requests of the page and its frames that have ended, as the page itself records them
// (resource timing, shared by every world of the document): their addresses and when the last
// one ended. Frames of another origin cannot be read; their requests stay unaccounted.
const char *const kProbe = "(function(){var names=[],last=0;"
                           "function walk(w,depth){if(depth>4)return;try{var p=w.performance,"
                           "es=p.getEntriesByType('resource');"
                           "for(var i=0;i<es.length&&names.length<4000;i++){var e=es[i];names.push(e.name);"
                           "if(e.responseEnd>0){var t=p.timeOrigin+e.responseEnd;if(t>last)last=t;}}"
                           "for(var j=0;j<w.frames.length;j++)walk(w.frames[j],depth+1);}catch(x){}}"
                           "walk(window,0);"
                           "return {names:names,last:last,complete:document.readyState==='complete'};})()";

// Scrolls to the end a screen at a time, one step per frame, so that lazy pictures, intersection
// observers and scroll handlers see every part of the page; then back to the top. A step taken
// in a frame's animation callback is seen by the observers in that same frame's update. Where
// frames are not produced a step is taken every 100 ms. The state lives in this isolated world's
// globals, out of the page's reach, and is polled with kScrollState.
const char *const kScroll
    = "(function(){var s={done:false,steps:0};window.__kestrumScroll=s;"
      "function later(f){var fired=false;function go(){if(!fired){fired=true;f();}}"
      "requestAnimationFrame(go);setTimeout(go,100);}"
      "function finish(){window.scrollTo(0,0);later(function(){s.done=true;});}"
      "function step(){var e=document.scrollingElement||document.documentElement;"
      "var h=Math.max(e?e.scrollHeight:0,document.body?document.body.scrollHeight:0);"
      "if(window.scrollY+window.innerHeight>=h-1||s.steps>=400){finish();return;}"
      "var before=window.scrollY;window.scrollBy(0,Math.max(1,Math.floor(window.innerHeight*0.9)));s.steps++;"
      "if(window.scrollY===before){finish();return;}later(step);}"
      "step();return true;})()";
const char *const kScrollState = "(function(){var s=window.__kestrumScroll;return s?s.done:true;})()";

constexpr int kTickMs = 25;
// With every request accounted for, the page is quiet after this much time without one; a
// script that starts its next request from the last one's answer does so well within it.
constexpr int kSettledMs = 150;
// How many quiet times a request that has not ended is waited for.
constexpr int kPendingQuiets = 4;

} // namespace

// Refuses any request but a web address (no local files, no program resources), for every page
// of the profile.
class RequestGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!allowedScheme(info.requestUrl().scheme()))
            info.block(true);
    }
};

// Counts the requests one page starts, by address, and notes when the last began. Requests that
// never leave a timing entry behind (the page itself, icons, pings, reports, sockets) are left out.
class RequestCounter : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        case QWebEngineUrlRequestInfo::ResourceTypePing:
        case QWebEngineUrlRequestInfo::ResourceTypeCspReport:
        case QWebEngineUrlRequestInfo::ResourceTypeWebSocket:
        case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame: return;
        default: break;
        }
        if (!allowedScheme(info.requestUrl().scheme()))
            return;
        // Only the page's own documents can be read for their ended requests: what a frame of
        // another origin asks for, and a frame's own load, count for the quiet time alone.
        const bool accountable = info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeSubFrame
            && sameOrigin(info.initiator(), info.firstPartyUrl());
        const QMutexLocker lock(&m_mutex);
        if (accountable)
            ++m_started[requestKey(info.requestUrl())];
        ++m_total;
        m_lastStart = nowMs();
    }
    struct State
    {
        qint64 lastStart = 0;
        int total = 0;
        int pending = 0; // started and not seen to end
    };
    State state(const QVariantList &ended) const
    {
        QHash<QString, int> seen;
        for (const QVariant &name : ended)
            ++seen[requestKey(QUrl(name.toString()))];
        const QMutexLocker lock(&m_mutex);
        State s {m_lastStart, m_total, 0};
        for (auto it = m_started.cbegin(); it != m_started.cend(); ++it)
            s.pending += std::max(0, it.value() - seen.value(it.key()));
        return s;
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_started;
    int m_total = 0;
    qint64 m_lastStart = 0;
};

class RenderPage : public QWebEnginePage
{
public:
    RenderPage(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); });
        connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl &, QAuthenticator *auth) { *auth = QAuthenticator(); });
        connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError &error) { QWebEngineCertificateError(error).rejectCertificate(); });
    }

protected:
    // Pop-up windows are never opened; dialogs answer at once, as a user who said no.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override { return allowedScheme(url.scheme()); }
};

// One page from its request to its answer. Ends exactly once, through DONE; the session deletes
// it afterwards.
class PageRun : public QObject
{
public:
    using Done = std::function<void(qint64 id, const QJsonObject &reply)>;
    PageRun(qint64 id, QWebEngineProfile *profile, const QJsonObject &request, const QString &proxyUser,
        const QString &proxyPassword, Done done);
    ~PageRun() override;

private:
    enum Phase { Loading, SettlingLoad, Scrolling, SettlingScroll, Snapshotting, Ended };
    void tick();
    void probe();
    void probed(const QVariantMap &result);
    void scrollState();
    void snapshot();
    void fail(const QString &error, bool renew = false);
    void succeed(const QString &json);
    void enter(Phase phase);
    void end(QJsonObject reply);
    QString phaseText() const;

    qint64 m_id;
    Done m_done;
    std::unique_ptr<QWebEngineView> m_view;
    QPointer<RenderPage> m_page;
    RequestCounter m_counter;
    QTimer m_ticker;
    QTimer m_limit;
    QElapsedTimer m_sincePhase;
    QElapsedTimer m_sinceStart;
    Phase m_phase = Loading;
    int m_quietMs = 500;
    bool m_waiting = false; // a script's answer is awaited
    bool m_loaded = false;
    int m_startsBeforeScroll = 0;
    QString m_loadError;
    qint64 m_phaseMs[Ended] = {};
};

PageRun::PageRun(qint64 id, QWebEngineProfile *profile, const QJsonObject &request, const QString &proxyUser,
    const QString &proxyPassword, Done done)
    : m_id(id)
    , m_done(std::move(done))
{
    m_quietMs = std::clamp(request.value(QLatin1String("quietMs")).toInt(500), 50, 10000);
    const int limit = std::clamp(request.value(QLatin1String("timeLimitMs")).toInt(30000), 1000, 3600 * 1000);
    const int width = std::clamp(request.value(QLatin1String("width")).toInt(1280), 200, 8000);
    const int height = std::clamp(request.value(QLatin1String("height")).toInt(900), 200, 8000);

    m_ticker.setInterval(kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &PageRun::tick);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // A page stuck in its scripts may have left its renderer busy for good: the process is
        // renewed once its other pages are done.
        fail(QStringLiteral("the page did not finish within its time limit of %1 s (%2)")
                 .arg(double(m_limit.interval()) / 1000.0)
                 .arg(phaseText()),
            true);
    });

    m_view = std::make_unique<QWebEngineView>();
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_page = new RenderPage(profile, m_view.get());
    m_page->setUrlRequestInterceptor(&m_counter);
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
        [proxyUser, proxyPassword](const QUrl &, QAuthenticator *auth, const QString &) {
            if (proxyUser.isEmpty()) {
                *auth = QAuthenticator();
                return;
            }
            auth->setUser(proxyUser);
            auth->setPassword(proxyPassword);
        });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !m_loaded)
            m_loadError = info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode()) : info.errorString();
        else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_loaded = true;
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            if (status == QWebEnginePage::NormalTerminationStatus)
                return;
            fail(status == QWebEnginePage::KilledTerminationStatus
                    ? QStringLiteral("the page's renderer was killed (exit code %1), perhaps for want of memory").arg(code)
                    : QStringLiteral("the page's renderer crashed (exit code %1)").arg(code),
                true);
        });
    m_view->setPage(m_page);
    m_view->resize(width, height);
    m_view->show();

    m_sinceStart.start();
    m_sincePhase.start();
    m_limit.start(limit);
    m_ticker.start();
    m_page->load(QUrl(request.value(QLatin1String("url")).toString()));
}

PageRun::~PageRun()
{
    m_ticker.stop();
    m_limit.stop();
    // The view owns the page: both go, and with them the page's renderer. The counter outlives
    // the page's last request: the page is detached from it first.
    if (m_page)
        m_page->setUrlRequestInterceptor(nullptr);
    m_page.clear();
    if (m_view) {
        m_view->hide();
        m_view.release()->deleteLater();
    }
}

QString PageRun::phaseText() const
{
    switch (m_phase) {
    case Loading: return QStringLiteral("still loading");
    case SettlingLoad: return QStringLiteral("still making requests after its load");
    case Scrolling: return QStringLiteral("while scrolling; its scripts may be busy without end");
    case SettlingScroll: return QStringLiteral("still making requests after scrolling");
    case Snapshotting: return QStringLiteral("while taking its snapshot; its scripts may be busy without end");
    case Ended: break;
    }
    return QString();
}

void PageRun::enter(Phase phase)
{
    if (m_phase < Ended)
        m_phaseMs[m_phase] = m_sincePhase.elapsed();
    m_phase = phase;
    m_sincePhase.start();
    m_waiting = false;
}

void PageRun::tick()
{
    if (!m_page || m_waiting)
        return;
    switch (m_phase) {
    case Loading:
        if (!m_loadError.isEmpty())
            fail(QStringLiteral("the page could not be loaded: %1").arg(m_loadError));
        else if (m_loaded)
            enter(SettlingLoad);
        break;
    case SettlingLoad:
    case SettlingScroll: probe(); break;
    case Scrolling: scrollState(); break;
    case Snapshotting:
    case Ended: break;
    }
}

void PageRun::probe()
{
    m_waiting = true;
    QPointer<PageRun> self(this);
    const Phase phase = m_phase;
    m_page->runJavaScript(QString::fromLatin1(kProbe), QWebEngineScript::ApplicationWorld, [self, phase](const QVariant &result) {
        if (!self || self->m_phase != phase)
            return;
        self->m_waiting = false;
        self->probed(result.toMap());
    });
}

void PageRun::probed(const QVariantMap &result)
{
    const RequestCounter::State s = m_counter.state(result.value(QStringLiteral("names")).toList());
    const qint64 lastEnd = qint64(result.value(QStringLiteral("last")).toDouble());
    const qint64 sinceRequest = nowMs() - std::max(s.lastStart, lastEnd);
    const bool settled = s.pending == 0 && result.value(QStringLiteral("complete")).toBool();
    // Every request accounted for: a short quiet will do, and after scrolling that asked for
    // nothing, none at all. A request still out is awaited, up to a few quiet times from the last
    // request that began or ended (a stream or a poll that never ends must not cost the page its
    // limit; nor a request whose end the page does not record, such as a redirected one).
    const qint64 wanted = settled ? kSettledMs : s.pending == 0 ? m_quietMs : qint64(m_quietMs) * kPendingQuiets;
    if (m_phase == SettlingScroll && settled && s.total == m_startsBeforeScroll) {
        snapshot();
        return;
    }
    if (sinceRequest >= wanted && m_sincePhase.elapsed() >= wanted) {
        if (m_phase == SettlingLoad) {
            m_startsBeforeScroll = s.total;
            enter(Scrolling);
            m_waiting = true;
            QPointer<PageRun> self(this);
            m_page->runJavaScript(QString::fromLatin1(kScroll), QWebEngineScript::ApplicationWorld, [self](const QVariant &) {
                if (self && self->m_phase == Scrolling)
                    self->m_waiting = false;
            });
        } else {
            snapshot();
        }
    }
}

void PageRun::scrollState()
{
    m_waiting = true;
    QPointer<PageRun> self(this);
    m_page->runJavaScript(QString::fromLatin1(kScrollState), QWebEngineScript::ApplicationWorld, [self](const QVariant &done) {
        if (!self || self->m_phase != Scrolling)
            return;
        self->m_waiting = false;
        if (done.toBool())
            self->enter(SettlingScroll);
    });
}

void PageRun::snapshot()
{
    enter(Snapshotting);
    const QString script = snapshotScript();
    if (script.isEmpty()) {
        fail(QStringLiteral("the snapshot script is missing from the program"));
        return;
    }
    QPointer<PageRun> self(this);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant &result) {
        if (!self || self->m_phase != Snapshotting)
            return;
        if (result.typeId() != QMetaType::QString) {
            self->fail(QStringLiteral("the snapshot script returned nothing"));
            return;
        }
        self->succeed(result.toString());
    });
}

void PageRun::fail(const QString &error, bool renew)
{
    QJsonObject reply {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    if (renew)
        reply.insert(QStringLiteral("renew"), true);
    end(reply);
}

void PageRun::succeed(const QString &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (!doc.isObject()) {
        fail(QStringLiteral("the snapshot could not be read"));
        return;
    }
    QJsonObject reply = doc.object();
    reply.insert(QStringLiteral("ok"), true);
    reply.insert(QStringLiteral("finalUrl"), m_page->url().toString(QUrl::FullyEncoded));
    end(reply);
}

void PageRun::end(QJsonObject reply)
{
    if (m_phase == Ended)
        return;
    enter(Ended);
    m_ticker.stop();
    m_limit.stop();
    // Where a page's time goes, for whoever reads the helper's errors (KESTRUM_RENDER_DEBUG=1).
    std::fprintf(stderr,
        "kestrum-render: page %lld %s in %lld ms: load %lld, settle %lld, scroll %lld, settle %lld, snapshot %lld\n",
        static_cast<long long>(m_id), reply.value(QLatin1String("ok")).toBool() ? "done" : "failed",
        static_cast<long long>(m_sinceStart.elapsed()), static_cast<long long>(m_phaseMs[Loading]),
        static_cast<long long>(m_phaseMs[SettlingLoad]), static_cast<long long>(m_phaseMs[Scrolling]),
        static_cast<long long>(m_phaseMs[SettlingScroll]), static_cast<long long>(m_phaseMs[Snapshotting]));
    reply.insert(QStringLiteral("id"), m_id);
    // DONE deletes this run (later): nothing of it is touched after.
    m_done(m_id, reply);
}

RenderSession::RenderSession(Reply reply, QObject *parent)
    : QObject(parent)
    , m_reply(std::move(reply))
{
}

RenderSession::~RenderSession()
{
    for (auto &[id, run] : m_pages)
        delete run;
    m_pages.clear();
}

// The profile lives as long as the process: one capture run, one fresh set of cookies and caches
// that never reach the disk, shared by the pages rendered side by side.
void RenderSession::setUp(const QJsonObject &request)
{
    if (m_profile)
        return;
    const QJsonObject proxy = request.value(QLatin1String("proxy")).toObject();
    if (!proxy.isEmpty()) {
        QNetworkProxy p(QNetworkProxy::HttpProxy, proxy.value(QLatin1String("host")).toString(),
            quint16(proxy.value(QLatin1String("port")).toInt(80)));
        m_proxyUser = proxy.value(QLatin1String("user")).toString();
        m_proxyPassword = proxy.value(QLatin1String("password")).toString();
        QNetworkProxy::setApplicationProxy(p);
    }
    m_profile = new QWebEngineProfile(this); // no storage name: off the record
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    const QString agent = request.value(QLatin1String("userAgentSuffix")).toString();
    if (!agent.isEmpty())
        m_profile->setHttpUserAgent(m_profile->httpUserAgent() + QLatin1Char(' ') + agent);
    m_guard = new RequestGuard(m_profile);
    m_profile->setUrlRequestInterceptor(m_guard);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest *d) { d->cancel(); });
    QWebEngineSettings *s = m_profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
}

void RenderSession::handle(const QJsonObject &request)
{
    const qint64 id = request.value(QLatin1String("id")).toInteger();
    const auto refuse = [&](const QString &error) {
        m_reply(QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
    };
    if (m_pages.count(id)) {
        refuse(QStringLiteral("the renderer is already rendering a page of that number"));
        return;
    }
    if (int(m_pages.size()) >= MaxPagesAtOnce) {
        refuse(QStringLiteral("the renderer is busy with %1 other pages").arg(m_pages.size()));
        return;
    }
    const QUrl url(request.value(QLatin1String("url")).toString());
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        refuse(QStringLiteral("not a web address"));
        return;
    }
    setUp(request);
    m_pages[id] = new PageRun(id, m_profile, request, m_proxyUser, m_proxyPassword,
        [this](qint64 ended, const QJsonObject &reply) { pageEnded(ended, reply); });
}

void RenderSession::pageEnded(qint64 id, const QJsonObject &reply)
{
    const auto it = m_pages.find(id);
    if (it != m_pages.end()) {
        it->second->deleteLater();
        m_pages.erase(it);
    }
    m_reply(reply);
}

} // namespace kestrum::render
