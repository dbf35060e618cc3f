#pragma once
// One kestrum-render process: a fresh off-the-record profile, and pages rendered one at a time.
// A page is loaded in an off-screen view with its scripts on and everything else a page may ask
// for refused (permissions, notifications, downloads, pop-up windows, dialogs, local files, the
// clipboard). It is done once the load has finished and no request has started for a quiet time;
// it is then scrolled to its end in steps and back, left quiet again, and snapshotted. The whole
// page is bounded by its time limit; a renderer of the page that ends fails the page.

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace kestrum::render {

class RenderPage;
class RequestWatch;

class RenderSession : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonObject &)>;
    explicit RenderSession(Reply reply, QObject *parent = nullptr);
    ~RenderSession() override;

    // One request: {id, url, timeLimitMs, quietMs, width, height, userAgent, proxy...}.
    void handle(const QJsonObject &request);

private:
    enum Phase { Idle, Loading, SettlingLoad, Scrolling, SettlingScroll, Snapshotting };
    void setUp(const QJsonObject &request);
    void tick();
    void scrollStep();
    void snapshot();
    void fail(const QString &error);
    void succeed(const QString &json);
    void endPage();
    bool quietFor(qint64 ms) const;
    QString phaseText() const;

    Reply m_reply;
    QWebEngineProfile *m_profile = nullptr;
    RequestWatch *m_watch = nullptr;
    std::unique_ptr<QWebEngineView> m_view;
    QPointer<RenderPage> m_page;
    QTimer m_ticker;
    QTimer m_limit;
    QElapsedTimer m_sincePhase;
    Phase m_phase = Idle;
    qint64 m_id = 0;
    int m_quietMs = 500;
    int m_scrollSteps = 0;
    bool m_scrollWaiting = false;
    QString m_loadError;
    bool m_loaded = false;
    QString m_proxyUser, m_proxyPassword;
};

} // namespace kestrum::render
