#pragma once
// What kestrum-cli shows while long work runs: a progress bar on standard error for the exchange
// engines, and an event loop that waits for a task list to finish its captures.

#include "CliCommand.h"
#include "exchange/ExchangeProgress.h"

namespace kestrum {
class TTaskList;
}

namespace kestrum::cli {

// A progress bar on standard error while it is a terminal; nothing when output goes elsewhere.
class CliProgress
{
public:
    explicit CliProgress(CliContext &ctx);
    ~CliProgress();
    CliProgress(const CliProgress &) = delete;
    CliProgress &operator=(const CliProgress &) = delete;

    // The control to hand to an exchange engine; it draws on this bar.
    TExchangeControl control();

private:
    void show(const TExchangeCounts &counts, const QString &message);

    CliContext &m_ctx;
    bool m_tty;
    bool m_shown = false;
};

// Waits until every task of LIST has ended, the event loop running all the while.
void waitForTasks(TTaskList &list);

} // namespace kestrum::cli
