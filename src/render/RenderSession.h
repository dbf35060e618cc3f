#pragma once
// One kestrum-render process: a fresh off-the-record profile shared by its pages, and up to
// MaxPagesAtOnce pages rendered side by side, each in a view and a renderer of its own. A page is
// loaded off screen with its scripts on and everything else a page may ask for refused
// (permissions, notifications, downloads, pop-up windows, dialogs, local files, the clipboard).
// It is done once the load has finished and its requests have gone quiet: every request it made
// has ended and none has begun or ended for a short while (or, where that cannot be told, none
// for the full quiet time). It is then scrolled to its end a screen a frame and back, left to
// settle where the scrolling asked for more, and snapshotted. Each page is bounded by its own
// time limit; a page that hangs or whose renderer ends fails alone.

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <map>

class QWebEngineProfile;

namespace kestrum::render {

class PageRun;
class RequestGuard;

class RenderSession : public QObject
{
    Q_OBJECT
public:
    // Pages one process renders at once; the engine sends no more than this.
    static constexpr int MaxPagesAtOnce = 8;

    using Reply = std::function<void(const QJsonObject &)>;
    explicit RenderSession(Reply reply, QObject *parent = nullptr);
    ~RenderSession() override;

    // One request: {id, url, timeLimitMs, quietMs, width, height, userAgentSuffix, proxy...}.
    void handle(const QJsonObject &request);

private:
    void setUp(const QJsonObject &request);
    void pageEnded(qint64 id, const QJsonObject &reply);

    Reply m_reply;
    QWebEngineProfile *m_profile = nullptr;
    RequestGuard *m_guard = nullptr;
    std::map<qint64, PageRun *> m_pages;
    QString m_proxyUser, m_proxyPassword;
};

} // namespace kestrum::render
