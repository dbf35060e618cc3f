#include "RenderSession.h"

#include <QAuthenticator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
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

namespace kestrum::render {

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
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

// Each step moves most of a screen, so that nothing between two steps is skipped by an observer
// that wants its element to be seen. True once the end is in view.
const char *const kScrollStep = "(function(){var e=document.scrollingElement||document.documentElement;"
                                "var h=Math.max(e?e.scrollHeight:0,document.body?document.body.scrollHeight:0);"
                                "var before=window.scrollY;window.scrollBy(0,Math.max(1,Math.floor(window.innerHeight*0.8)));"
                                "return window.scrollY+window.innerHeight>=h-1||window.scrollY===before;})()";
constexpr int kMaxScrollSteps = 400;
constexpr int kTickMs = 100;

} // namespace

// Notes when the last request of the profile's pages began, and refuses any but web addresses
// (no local files, no program resources).
class RequestWatch : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!allowedScheme(info.requestUrl().scheme())) {
            info.block(true);
            return;
        }
        lastStart = monotonicMs();
    }
    std::atomic<qint64> lastStart {0};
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

RenderSession::RenderSession(Reply reply, QObject *parent)
    : QObject(parent)
    , m_reply(std::move(reply))
{
    m_ticker.setInterval(kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &RenderSession::tick);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("the page did not finish within its time limit of %1 s (%2)")
                 .arg(double(m_limit.interval()) / 1000.0)
                 .arg(phaseText()));
    });
}

RenderSession::~RenderSession()
{
    endPage();
}

QString RenderSession::phaseText() const
{
    switch (m_phase) {
    case Loading: return QStringLiteral("still loading");
    case SettlingLoad: return QStringLiteral("still making requests after its load");
    case Scrolling: return QStringLiteral("while scrolling; its scripts may be busy without end");
    case SettlingScroll: return QStringLiteral("still making requests after scrolling");
    case Snapshotting: return QStringLiteral("while taking its snapshot; its scripts may be busy without end");
    case Idle: break;
    }
    return QString();
}

// The profile lives as long as the process: one capture run, one fresh set of cookies and caches
// that never reach the disk.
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
    m_watch = new RequestWatch(m_profile);
    m_profile->setUrlRequestInterceptor(m_watch);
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
    if (m_phase != Idle) {
        m_reply(QJsonObject {{QStringLiteral("id"), request.value(QLatin1String("id"))}, {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("the renderer is busy with another page")}});
        return;
    }
    m_id = request.value(QLatin1String("id")).toInteger();
    const QUrl url(request.value(QLatin1String("url")).toString());
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        fail(QStringLiteral("not a web address"));
        return;
    }
    setUp(request);
    m_quietMs = std::clamp(request.value(QLatin1String("quietMs")).toInt(500), 50, 10000);
    const int limit = std::clamp(request.value(QLatin1String("timeLimitMs")).toInt(30000), 1000, 3600 * 1000);
    const int width = std::clamp(request.value(QLatin1String("width")).toInt(1280), 200, 8000);
    const int height = std::clamp(request.value(QLatin1String("height")).toInt(900), 200, 8000);

    m_view = std::make_unique<QWebEngineView>();
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_page = new RenderPage(m_profile, m_view.get());
    connect(
        m_page, &QWebEnginePage::proxyAuthenticationRequired, this, [this](const QUrl &, QAuthenticator *auth, const QString &) {
            if (m_proxyUser.isEmpty()) {
                *auth = QAuthenticator();
                return;
            }
            auth->setUser(m_proxyUser);
            auth->setPassword(m_proxyPassword);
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
                    : QStringLiteral("the page's renderer crashed (exit code %1)").arg(code));
        });
    m_view->setPage(m_page);
    m_view->resize(width, height);
    m_view->show();

    m_loaded = false;
    m_loadError.clear();
    m_scrollSteps = 0;
    m_scrollWaiting = false;
    m_phase = Loading;
    m_sincePhase.start();
    m_limit.start(limit);
    m_ticker.start();
    m_page->load(url);
}

bool RenderSession::quietFor(qint64 ms) const
{
    return monotonicMs() - m_watch->lastStart.load() >= ms && m_sincePhase.elapsed() >= ms;
}

void RenderSession::tick()
{
    if (!m_page)
        return;
    switch (m_phase) {
    case Loading:
        if (!m_loadError.isEmpty()) {
            fail(QStringLiteral("the page could not be loaded: %1").arg(m_loadError));
        } else if (m_loaded) {
            m_phase = SettlingLoad;
            m_sincePhase.start();
        }
        break;
    case SettlingLoad:
        if (quietFor(m_quietMs)) {
            m_phase = Scrolling;
            m_sincePhase.start();
        }
        break;
    case Scrolling: scrollStep(); break;
    case SettlingScroll:
        if (quietFor(m_quietMs))
            snapshot();
        break;
    case Snapshotting:
    case Idle: break;
    }
}

void RenderSession::scrollStep()
{
    if (m_scrollWaiting)
        return;
    m_scrollWaiting = true;
    const qint64 id = m_id;
    m_page->runJavaScript(
        QString::fromLatin1(kScrollStep), QWebEngineScript::ApplicationWorld, [this, id](const QVariant &atEnd) {
            if (id != m_id || m_phase != Scrolling)
                return;
            m_scrollWaiting = false;
            if (!atEnd.toBool() && ++m_scrollSteps < kMaxScrollSteps)
                return;
            m_page->runJavaScript(QStringLiteral("window.scrollTo(0,0);"), QWebEngineScript::ApplicationWorld);
            m_phase = SettlingScroll;
            m_sincePhase.start();
        });
}

void RenderSession::snapshot()
{
    m_phase = Snapshotting;
    const QString script = snapshotScript();
    if (script.isEmpty()) {
        fail(QStringLiteral("the snapshot script is missing from the program"));
        return;
    }
    const qint64 id = m_id;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [this, id](const QVariant &result) {
        if (id != m_id || m_phase != Snapshotting)
            return;
        if (result.typeId() != QMetaType::QString) {
            fail(QStringLiteral("the snapshot script returned nothing"));
            return;
        }
        succeed(result.toString());
    });
}

void RenderSession::fail(const QString &error)
{
    const qint64 id = m_id;
    endPage();
    m_reply(QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

void RenderSession::succeed(const QString &json)
{
    const qint64 id = m_id;
    const QString finalUrl = m_page->url().toString(QUrl::FullyEncoded);
    endPage();
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (!doc.isObject()) {
        m_reply(QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("the snapshot could not be read")}});
        return;
    }
    QJsonObject reply = doc.object();
    reply.insert(QStringLiteral("id"), id);
    reply.insert(QStringLiteral("ok"), true);
    reply.insert(QStringLiteral("finalUrl"), finalUrl);
    m_reply(reply);
}

void RenderSession::endPage()
{
    m_ticker.stop();
    m_limit.stop();
    m_phase = Idle;
    m_scrollWaiting = false;
    // The view owns the page: both go, and with them the page's renderer.
    m_page.clear();
    if (m_view) {
        m_view->hide();
        m_view.release()->deleteLater();
    }
}

} // namespace kestrum::render
