#pragma once
// The browser settings stored pages are read with. A captured page is untrusted content from the
// web: it is shown as authored, but in an off-the-record profile (nothing kept on disk), with
// scripts only while the user allows them, no pop-up windows (a new window opens in the pane),
// no dialogs, every permission request denied and no downloads it starts itself.

#include <QPointer>
#include <QWebEnginePage>
#include <functional>

class QWebEngineProfile;

namespace kestrum::ui {

class DocSchemeHandler;

// The profile of the pane: serves the document scheme through HANDLER and keeps stored pages to
// their own files through a guard that lets them reach the web only while ALLOWREMOTE says so.
// Downloads are refused unless SAVEEXPECTED answers true (the pane's own "save as").
QWebEngineProfile *makeSafeProfile(QObject *parent, DocSchemeHandler *handler, std::function<bool()> allowRemote,
    std::function<bool()> saveExpected);
// Scripts of pages in PROFILE run only when ALLOW is set.
void allowScripts(QWebEngineProfile *profile, bool allow);

class SafePage : public QWebEnginePage
{
    Q_OBJECT
public:
    // Asked before every navigation: (address, type, main frame) -> go ahead.
    using NavigationRule = std::function<bool(const QUrl &, NavigationType, bool)>;

    SafePage(QWebEngineProfile *profile, QObject *parent);
    void setNavigationRule(NavigationRule rule) { m_rule = std::move(rule); }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    // A window a page asked for: the first address it heads to opens here instead, as a link.
    void openHere(const QUrl &url);

    NavigationRule m_rule;
    QPointer<QWebEnginePage> m_window;
};

} // namespace kestrum::ui
