/*
 * Sets up the web profile and page that stored pages are shown in. makeSafeProfile gives an
 * off-the-record profile a memory cache, no persistent cookies, the document scheme handler, a
 * StoredPageGuard interceptor, a download filter and settings that switch scripts and many browser
 * features off; allowScripts later toggles scripts for the whole profile. SafePage denies feature
 * permissions, file-system access, protocol handlers and full screen, silences script dialogs and
 * passes navigations through an optional rule. A window a page asks for becomes a WindowCatcher,
 * whose first real main-frame address is handed back and opened in the SafePage under that same
 * rule.
 */
#include "SafePage.h"

#include "DocScheme.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <utility>

namespace kestrum::ui {

namespace {

// Stands in for a window a page opened: it never shows anything, and hands the first address it
// is sent to back to the page that asked.
class WindowCatcher : public QWebEnginePage
{
public:
    WindowCatcher(QWebEngineProfile *profile, QObject *parent, std::function<void(const QUrl &)> caught)
        : QWebEnginePage(profile, parent)
        , m_caught(std::move(caught))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Empty addresses and about:blank are ignored and the callback is kept, so only a real
        // main-frame address is caught.
        if (isMainFrame && m_caught && !url.isEmpty() && url != QUrl(QStringLiteral("about:blank"))) {
            // exchange empties m_caught before the call, so later requests to this page cannot
            // fire it a second time. deleteLater is used because the page is still inside its own
            // callback.
            auto caught = std::exchange(m_caught, {});
            caught(url);
            deleteLater();
        }
        // Returning false for every request means this page never loads anything.
        return false;
    }

private:
    std::function<void(const QUrl &)> m_caught;
};

} // namespace

QWebEngineProfile *makeSafeProfile(QObject *parent, DocSchemeHandler *handler, std::function<bool()> allowRemote,
    std::function<bool()> saveExpected)
{
    auto *profile = new QWebEngineProfile(parent);   // no storage name: off the record
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->installUrlSchemeHandler(DocScheme::name(), handler);
    // The interceptor is parented to the profile and is freed with it.
    profile->setUrlRequestInterceptor(new StoredPageGuard(std::move(allowRemote), profile));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
        [saveExpected = std::move(saveExpected)](QWebEngineDownloadRequest *download) {
            // Only page saves are accepted, and only while SAVEEXPECTED answers true at the moment
            // of the request; every other download is cancelled.
            if (download->isSavePageDownload() && saveExpected())
                download->accept();
            else
                download->cancel();
        });

    QWebEngineSettings *s = profile->settings();
    using A = QWebEngineSettings;
    // JavascriptEnabled starts off here; allowScripts turns it back on.
    for (A::WebAttribute off : {A::JavascriptEnabled, A::JavascriptCanOpenWindows, A::JavascriptCanAccessClipboard,
             A::JavascriptCanPaste, A::LocalContentCanAccessRemoteUrls, A::LocalContentCanAccessFileUrls,
             A::PluginsEnabled, A::FullScreenSupportEnabled, A::AllowRunningInsecureContent,
             A::AllowGeolocationOnInsecureOrigins, A::AllowWindowActivationFromJavaScript, A::DnsPrefetchEnabled,
             A::HyperlinkAuditingEnabled, A::ScreenCaptureEnabled,
             A::NavigateOnDropEnabled, A::PdfViewerEnabled})
        s->setAttribute(off, false);
    for (A::WebAttribute on : {A::AutoLoadImages, A::PlaybackRequiresUserGesture, A::ErrorPageEnabled})
        s->setAttribute(on, true);
    s->setAttribute(A::WebRTCPublicInterfacesOnly, true);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    return profile;
}

void allowScripts(QWebEngineProfile *profile, bool allow)
{
    // The setting belongs to the profile, so it applies to every page that uses that profile.
    profile->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, allow);
}

SafePage::SafePage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
        [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
        [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
    // A page that asks to close the window is not obeyed: windowCloseRequested goes unanswered.
}

bool SafePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // With no rule set, every navigation goes ahead.
    return m_rule ? m_rule(url, type, isMainFrame) : true;
}

QWebEnginePage *SafePage::createWindow(WebWindowType)
{
    // Only one caught window is kept, and a previous one still waiting is dropped. m_window is a
    // QPointer, so a catcher that already deleted itself reads as null here.
    if (m_window)
        m_window->deleteLater();
    auto *catcher = new WindowCatcher(profile(), this, [this](const QUrl &url) { openHere(url); });
    m_window = catcher;
    return catcher;
}

void SafePage::openHere(const QUrl &url)
{
    // The caught address must pass the same rule as a main-frame link click before it loads here.
    if (!m_rule || m_rule(url, NavigationTypeLinkClicked, true))
        setUrl(url);
}

} // namespace kestrum::ui
