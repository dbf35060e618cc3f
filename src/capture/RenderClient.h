#pragma once
// Drives kestrum-render, the helper program that loads pages in a browser engine and returns
// each as it was shown, so that the engine itself never links the browser engine. One helper
// process serves a client (a capture run) and renders up to pagesAtOnce() of its pages side by
// side, each bounded by its own time limit inside the helper; answers may come in any order. The
// helper is renewed after a set number of pages, after a page that hung or crashed its renderer
// (it may leave a busy renderer behind), and when the fetch settings change; a renewal waits for
// the pages in flight. Past a page's limit (and a grace for the helper's start) the helper is
// deemed hung and killed with all its processes. A helper that ends or is killed fails the pages
// it was rendering, each with a clear reason; the queued pages go to the next helper.
// Lives in the event-loop thread.

#include "capture/fetch/FetchSettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>

namespace kestrum {

struct RenderRequest
{
    QString url;
    int timeLimitMs = 30000;
    int quietMs = 500;
    int width = 1280;
    int height = 900;
    FetchSettings settings;
};

struct RenderResult
{
    bool ok = false;
    QString error;
    QString finalUrl;
    QString title;
    QByteArray html; // UTF-8, as the page declares
    QHash<QString, QByteArray> frames; // same-origin frame pages by address
};

class TRenderClient : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const RenderResult &)>;

    explicit TRenderClient(QObject *parent = nullptr);
    ~TRenderClient() override;

    // The helper beside the running program, or the one KESTRUM_RENDER_PROGRAM names.
    static QString programPath();
    static bool isAvailable();
    // The client of tasks that belong to no task list.
    static TRenderClient &standalone();

    // Queues the page; DONE runs in CONTEXT's thread once it is rendered or has failed, and not
    // at all when CONTEXT is gone first or the ticket was cancelled. Returns the ticket.
    quint64 render(const RenderRequest &request, QObject *context, Done done);
    void cancel(quint64 ticket);

    void setPagesPerProcess(int pages) { m_pagesPerProcess = qMax(1, pages); }
    // Pages rendered side by side in the helper (1 to the helper's bound).
    void setPagesAtOnce(int pages);
    int pagesAtOnce() const { return m_pagesAtOnce; }
    // The helper's process id while one runs, 0 otherwise (for tests and benchmarks).
    qint64 processId() const;
    // Processes started so far.
    int processStarts() const { return m_starts; }
    // Pages queued or being rendered.
    int pending() const { return int(m_queue.size() + m_inFlight.size()); }

Q_SIGNALS:
    // The helper has been sent a page (the page's time limit runs from now).
    void pageStarted(quint64 ticket);

private:
    struct Job
    {
        quint64 ticket = 0;
        RenderRequest request;
        QPointer<QObject> context;
        Done done;
        qint64 deadline = 0; // on m_clock, while in flight
    };
    void next();
    bool ensureProcess(const FetchSettings &settings);
    void send(Job job);
    void readOutput();
    void processEnded();
    void watchdogFired();
    void armWatchdog();
    void complete(quint64 ticket, RenderResult result);
    void failInFlight(const QString &why);
    void stopProcess();

    std::deque<Job> m_queue;
    std::map<quint64, Job> m_inFlight;
    QElapsedTimer m_clock;
    QProcess *m_process = nullptr;
    QByteArray m_buffer;
    QTimer m_watchdog;
    QString m_settingsKey;
    int m_pagesPerProcess = 50;
    int m_pagesAtOnce = 4;
    int m_pagesInProcess = 0;
    bool m_renew = false; // the helper is renewed once its pages in flight are done
    int m_starts = 0;
    quint64 m_nextTicket = 1;
    bool m_stopping = false;
};

} // namespace kestrum
