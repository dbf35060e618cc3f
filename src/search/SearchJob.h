#pragma once
// A search run on a worker thread with a connection of its own, so the window that started it
// keeps painting and its Stop button answers at once. The rows of the documents found are read
// on the worker and handed to the starting thread in batches (found()), in the order found; the
// run's end arrives there as finished(). The program is busy with the search (core/LongWork.h)
// from start() until finished().

#include "ISSEARCH.h"
#include "SearchForm.h"
#include "store/DocItemData.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <mutex>

namespace kestrum {

class Connection;
class TLongWorkRunner;

class TSearchJob : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Standard, Advanced, Saved };

    struct TOutcome
    {
        qint64 elapsedMs = 0;
        int found = 0;
        bool stopped = false;
        QString error;   // the message of a failed run; empty otherwise
    };

    explicit TSearchJob(QObject *parent = nullptr);
    // A running search is stopped and waited for.
    ~TSearchJob() override;

    // Runs a new search from FORM (Standard, Advanced) or the saved search SID again (Saved) on
    // the cabinet MAIN is open on. CURRENTSEARCH is the saved search a search "within the
    // results" refines. Throws Error when another long operation runs.
    void start(const Connection &main, Kind kind, const TSearchForm &form, int sid, int currentSearch);
    // The run ends at its next check and keeps what it found; nothing when none runs.
    void stop();
    bool isRunning() const;
    // The cabinet file of the run in progress or last run.
    QString cabinet() const { return m_cabinet; }

    // The day relative date ranges are worked out for; today unless set (tests, tools).
    void setToday(const QDate &today) { m_today = today; }

Q_SIGNALS:
    void found(const QList<kestrum::TDocItemData> &rows);
    void progress(const kestrum::TSearchProgress &progress);
    void finished(const kestrum::TSearchJob::TOutcome &outcome);

private:
    // Worker side: queues a row and makes sure a hand-over is on its way.
    void queueRow(const TDocItemData &row);
    void queueProgress(const TSearchProgress &progress);
    // Window side: emits what the worker queued.
    void deliver();

    TLongWorkRunner *m_runner;
    QString m_cabinet;
    QDate m_today;
    qint64 m_startedMs = 0;

    std::mutex m_mutex;   // guards the members below, shared with the worker
    QList<TDocItemData> m_pending;
    TSearchProgress m_progress;
    bool m_progressPending = false;
    bool m_deliveryPosted = false;
    int m_found = 0;
    bool m_stopped = false;
};

} // namespace kestrum
