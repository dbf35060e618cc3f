/*
 * Implements the one-at-a-time busy state. TBusyScope claims the TBusyState singleton under its
 * mutex, recording the work, the cabinet and a pointer to the scope's own cancel flag, and clears
 * all three in its destructor. requestStop and aboutToCloseCabinet set that flag through the
 * pointer while holding the same mutex. TLongWorkRunner keeps a scope alive while its body runs on
 * a std::thread, then reports through a queued call in the runner's thread. TProgressPacer paces
 * progress reports by wall-clock milliseconds.
 */
#include "LongWork.h"

#include "Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace kestrum {

QString longWorkName(LongWork work)
{
    switch (work) {
    case LongWork::None: return QStringLiteral("nothing");
    case LongWork::Search: return QStringLiteral("search");
    case LongWork::StandardSearch: return QStringLiteral("standard search");
    case LongWork::AutoDown: return QStringLiteral("automatic download");
    case LongWork::Import: return QStringLiteral("import");
    case LongWork::Export: return QStringLiteral("export");
    case LongWork::CabinetCopy: return QStringLiteral("cabinet copy");
    case LongWork::Compaction: return QStringLiteral("compaction");
    case LongWork::PasswordChange: return QStringLiteral("password change");
    case LongWork::Migration: return QStringLiteral("migration");
    case LongWork::Indexing: return QStringLiteral("indexing");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

namespace {

Error busyError(LongWork running)
{
    return Error(QStringLiteral("Another long operation is running: %1.").arg(longWorkName(running)));
}

} // namespace

bool TProgressPacer::due()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // kNever is min()/2, so the subtraction cannot overflow and the first call is always due; with
    // a 50 ms period, calls at 1000, 1030 and 1060 give true, false, true.
    if (now - m_last < m_period)
        return false;
    m_last = now;
    return true;
}

void moveToApplicationThread(QObject *object)
{
    QCoreApplication *app = QCoreApplication::instance();
    // moveToThread must be called from the object's current thread, so an object owned by another
    // thread is left where it is.
    if (app && object->thread() != app->thread() && object->thread() == QThread::currentThread())
        object->moveToThread(app->thread());
}

TBusyState::TBusyState()
{
    qRegisterMetaType<LongWork>();
}

TBusyState &TBusyState::instance()
{
    static TBusyState *state = [] {
        auto *s = new TBusyState;   // never destroyed: workers may still ask while the program ends
        moveToApplicationThread(s);
        return s;
    }();
    return *state;
}

LongWork TBusyState::current() const
{
    std::lock_guard lock(m_mutex);
    return m_work;
}

QString TBusyState::cabinet() const
{
    std::lock_guard lock(m_mutex);
    return m_cabinet;
}

void TBusyState::requireIdle() const
{
    const LongWork running = current();
    if (running != LongWork::None)
        throw busyError(running);
}

void TBusyState::requestStop()
{
    std::lock_guard lock(m_mutex);
    if (m_cancel)
        m_cancel->store(true);
}

void TBusyState::aboutToCloseCabinet(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancel && !path.isEmpty() && m_cabinet == path)
            m_cancel->store(true);
    }
    // Emitted after unlocking, so receivers can call current() or cabinet() without blocking on
    // the mutex.
    Q_EMIT cabinetClosing(path);
}

TBusyScope::TBusyScope(LongWork work, const QString &cabinet)
{
    TBusyState &state = TBusyState::instance();
    {
        std::lock_guard lock(state.m_mutex);
        // The check and the claim happen under one lock, so two threads cannot both start work.
        if (state.m_work != LongWork::None)
            throw busyError(state.m_work);
        state.m_work = work;
        state.m_cabinet = cabinet;
        // The pointer targets this scope's member and is cleared in the destructor under the lock,
        // so a stop request never writes through it after the scope ends.
        state.m_cancel = &m_cancel;
    }
    Q_EMIT state.changed(work);
}

TBusyScope::~TBusyScope()
{
    TBusyState &state = TBusyState::instance();
    {
        std::lock_guard lock(state.m_mutex);
        state.m_work = LongWork::None;
        state.m_cabinet.clear();
        state.m_cancel = nullptr;
    }
    Q_EMIT state.changed(LongWork::None);
}

} // namespace kestrum

namespace kestrum {

TLongWorkRunner::~TLongWorkRunner()
{
    if (m_busy)
        m_busy->cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void TLongWorkRunner::start(LongWork work, const QString &cabinet, Work body)
{
    if (m_busy)
        TBusyState::instance().requireIdle();   // throws: this runner's own work holds it
    // If another operation holds the state, make_unique throws before assignment and m_busy is
    // unchanged.
    m_busy = std::make_unique<TBusyScope>(work, cabinet);
    if (m_thread.joinable())
        m_thread.join();
    // The cancel pointer stays valid because m_busy is reset only after the worker has been
    // joined.
    m_thread = std::thread([this, body = std::move(body), cancel = m_busy->cancelFlag()] {
        QString error;
        try {
            body(cancel);
        } catch (const Error &e) {
            // Error and std::exception both become the message passed to finished.
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Dropped unheard when the runner is destroyed meanwhile (it joins this thread first).
        QMetaObject::invokeMethod(this, [this, error] {
            if (m_thread.joinable())
                m_thread.join();
            // Read before the reset, which frees the cancel flag and marks the program idle again.
            const bool cancelled = m_busy && m_busy->cancelled();
            m_busy.reset();
            Q_EMIT finished(error, cancelled);
        }, Qt::QueuedConnection);
    });
}

void TLongWorkRunner::stop()
{
    // Only this runner's own flag is set; the worker stops at its next check.
    if (m_busy)
        m_busy->cancel();
}

} // namespace kestrum
