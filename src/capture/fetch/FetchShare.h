#pragma once
// One fetch per address among the fetches of one pool: a fetch that wants an address another one
// is fetching waits for that answer instead of asking the server again, and a resource fetched a
// moment ago is handed out again while it is fresh (pages that run at once share their style
// sheets and scripts, which the cabinet only knows once one of them is stored). Answers are kept
// for a short while and within a byte budget, so a later capture still sees the site as it is.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrum {

class TFetchShare
{
public:
    struct Answer
    {
        int state = 0;   // the fetch state it ended in (TDownloadThread::FetchState)
        QByteArray body;
        QString finalUrl;
        QDateTime expires;
        QString error;
    };
    using AnswerPtr = std::shared_ptr<const Answer>;

    explicit TFetchShare(qint64 keepMs = 120000, qint64 budgetBytes = 32 * 1024 * 1024);

    // The answer for the address when another fetch has it or is getting it (waiting for that one
    // while keepWaiting() holds). Null with *owner set: the caller fetches it itself and must call
    // finish(). Null without: the wait was given up. Without `reuseKept` only a fetch running now
    // is joined (a reload wants the site as it is now).
    AnswerPtr claim(const QString &url, bool reuseKept, const std::function<bool()> &keepWaiting, bool *owner);
    // The owner's answer, handed to those waiting; kept for later fetches when `keep` is set and it
    // succeeded. A null answer (the owner was stopped) sends the waiting fetches to fetch it
    // themselves.
    void finish(const QString &url, AnswerPtr answer, bool keep);

private:
    struct Slot
    {
        bool done = false;
        AnswerPtr answer;
        qint64 doneAt = 0;
    };
    void evict(qint64 now);

    std::mutex m_lock;
    std::condition_variable m_changed;
    QHash<QString, std::shared_ptr<Slot>> m_slots;
    std::deque<std::pair<QString, std::shared_ptr<Slot>>> m_kept;   // in order of arrival
    qint64 m_keptBytes = 0;
    qint64 m_keepMs;
    qint64 m_budget;
};

} // namespace kestrum
