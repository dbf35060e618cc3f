#pragma once
// Long work: how every long operation is driven, and the program-wide busy state.
//
// The contract. A long operation (advanced and standard search, automatic run, import, export,
// cabinet copy, compaction, password change, migration) reports progress through a callback it
// is handed, tests a cancel token often enough to stop within 100 ms, and never lets the event
// loop run: no processEvents(), no nested QEventLoop. Whatever the caller does from its progress
// callback (even closing the cabinet) takes effect when the callback returns; the operation then
// stops at its next check and writes nothing more. Work that must leave the event-loop thread
// runs on a worker with a Connection of its own (same path and password), and the worker's
// callbacks reach the windows through queued calls.
//
// The busy state. TBusyState says which long operation runs, and on which cabinet. A window runs
// one like this:
//
//     TBusyScope busy(LongWork::Import, data.connection().path());   // throws when busy
//     TExchangeControl control;
//     control.cancel = busy.cancelFlag();
//     control.progress = [&](const TExchangeCounts &c, const QString &m) { bar.setValue(...); };
//     const TExchangeCounts counts = ImportFiles(folder, data.connection(), ids, files, control);
//
// or, to keep the window painting, on a worker through TLongWorkRunner with its own connection:
//
//     runner.start(LongWork::Import, path, [=](const std::atomic<bool> *cancel) {
//         Connection own;
//         own.open(path, password);
//         TExchangeControl control;
//         control.cancel = cancel;
//         control.progress = ...;   // runs on the worker: post to the window
//         ImportFiles(folder, own, ids, files, control);
//     });                          // then finished(error, cancelled) in the window's thread
//
// and stops it with TBusyState::instance().requestStop() (the Stop button, the exit command).
// TSearchPanel's runs and TAutoDownRun take the busy state themselves; for the other operations
// (standard search, import, export, cabinet copy, compaction, password change, migration) the
// command that starts them does, as above.
// Cabinet commands, timers and the saved-search tree ask isBusy()/current() first; closing a
// cabinet stops the operation working on it before the connection closes
// (TBusyState::aboutToCloseCabinet, called by the data module), and the capture tasks bound to it
// are removed through the cabinetClosing signal.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrum {

enum class LongWork {
    None,
    Search,           // advanced search or a saved search run again
    StandardSearch,
    AutoDown,         // the automatic run, up to the point where its tasks are queued
    Import,
    Export,
    CabinetCopy,      // export into, or import from, another cabinet
    Compaction,
    PasswordChange,
    Migration,
    Indexing,         // building a cabinet's full-text index
};

// A short English name ("search", "import", ...) for logs and kestrum-cli messages.
QString longWorkName(LongWork work);

// The shape of every long operation's control: a progress callback with the operation's own
// payload, and a cancel token that any thread may set.
template <typename... Progress>
struct TWorkControl
{
    std::function<void(Progress...)> progress;
    const std::atomic<bool> *cancel = nullptr;

    void show(Progress... values) const
    {
        if (progress)
            progress(values...);
    }
    bool cancelRequested() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Paces the progress reports of a loop that tests its cancel token at every step: due() is true
// at the first call and then once per period.
class TProgressPacer
{
public:
    explicit TProgressPacer(qint64 periodMs = 50) : m_period(periodMs) {}
    bool due();
    // The next due() is true (something worth showing at once happened).
    void hurry() { m_last = kNever; }

private:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::min() / 2;
    qint64 m_period;
    qint64 m_last = kNever;
};

// Lives on the application thread, whichever thread asks for it first; its signals reach
// receivers there.
class TBusyState : public QObject
{
    Q_OBJECT
public:
    static TBusyState &instance();

    LongWork current() const;
    bool isBusy() const { return current() != LongWork::None; }
    // The cabinet file the running operation works on; empty when none or not bound to one.
    QString cabinet() const;
    // Throws Error naming the running operation when one runs.
    void requireIdle() const;

    // The running operation stops at its next check. Safe from any thread; nothing when idle.
    void requestStop();

    // Called before the cabinet PATH is closed (or replaced) on the program's connection: the
    // operation working on it is stopped, then cabinetClosing is emitted in the calling thread,
    // so its receivers (the task list) finish with the cabinet before the connection goes.
    void aboutToCloseCabinet(const QString &path);

Q_SIGNALS:
    void changed(kestrum::LongWork work);
    void cabinetClosing(const QString &path);

private:
    friend class TBusyScope;
    TBusyState();

    mutable std::mutex m_mutex;
    LongWork m_work = LongWork::None;
    QString m_cabinet;
    std::atomic<bool> *m_cancel = nullptr;
};

// Marks the program busy with one long operation for as long as it lives, and holds that
// operation's cancel token. Only one long operation runs at a time.
class TBusyScope
{
public:
    // Throws Error naming the running operation when another one runs.
    explicit TBusyScope(LongWork work, const QString &cabinet = QString());
    ~TBusyScope();
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;

    const std::atomic<bool> *cancelFlag() const { return &m_cancel; }
    bool cancelled() const { return m_cancel.load(); }
    void cancel() { m_cancel = true; }

private:
    std::atomic<bool> m_cancel{false};
};

// Runs one long operation on a worker thread while the program is busy with it, so the window
// keeps repainting during a search, an import or an export. WORK gets the cancel token; it opens
// a Connection of its own (same path and password) and its progress callbacks run on the worker,
// so they post to the window. finished() comes in the runner's thread once the worker ended.
class TLongWorkRunner : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<void(const std::atomic<bool> *cancel)>;

    explicit TLongWorkRunner(QObject *parent = nullptr) : QObject(parent) {}
    // A running work is cancelled and waited for.
    ~TLongWorkRunner() override;

    // Throws Error when another long operation runs (this one included).
    void start(LongWork work, const QString &cabinet, Work body);
    void stop();
    bool isRunning() const { return m_busy != nullptr; }

Q_SIGNALS:
    // ERROR is the message of what the work threw, empty when it ended or was cancelled.
    void finished(const QString &error, bool cancelled);

private:
    std::unique_ptr<TBusyScope> m_busy;
    std::thread m_thread;
};

// Moves OBJECT to the application's thread when there is an application and OBJECT was made on
// another thread; a process-wide object must not belong to a worker that ends.
void moveToApplicationThread(QObject *object);

} // namespace kestrum

Q_DECLARE_METATYPE(kestrum::LongWork)
