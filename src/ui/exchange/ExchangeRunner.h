#pragma once
// Runs one exchange engine for a wizard: on a worker thread (the engine opens connections of its
// own there), with the progress window showing what the engine reports and its Stop button
// reaching the engine's cancel flag. The window closes when the engine ends, however it ends;
// finished() comes after that, so an error is shown with the window gone.

#include "core/LongWork.h"
#include "exchange/ExchangeProgress.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace kestrum::ui {

class ProgressWindow;

class ExchangeRunner : public QObject
{
    Q_OBJECT
public:
    // Runs on the worker; returns the engine's counts.
    using Body = std::function<TExchangeCounts(const TExchangeControl &control)>;

    explicit ExchangeRunner(QWidget *owner);
    ~ExchangeRunner() override;

    // Starts BODY as the long operation WORK on CABINET, showing FIRSTMESSAGE. Throws Error
    // when another long operation runs.
    void start(LongWork work, const QString &cabinet, const QString &firstMessage, Body body);
    bool isRunning() const;
    void stop();

    // Test hook: runs on the worker at every progress report of the engine, before the window
    // hears of it, so a test can stop a run at a chosen document.
    static void setWorkerHook(std::function<void(const TExchangeCounts &)> hook);

Q_SIGNALS:
    // ERROR is empty unless the engine failed; COUNTS is what it did (cancelled when stopped).
    void finished(const QString &error, const kestrum::TExchangeCounts &counts);

private:
    void showLatest();
    void onFinished(const QString &error);

    QWidget *m_owner;
    TLongWorkRunner *m_runner;
    QPointer<ProgressWindow> m_window;
    // What the worker reported last; the window takes it when it next gets to it, so a fast
    // engine never floods the event loop with one call per document.
    std::mutex m_mutex;
    TExchangeCounts m_counts;
    QString m_message;
    bool m_posted = false;
};

} // namespace kestrum::ui
