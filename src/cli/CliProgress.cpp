/*
 * Shows progress for long work and waits on task lists. CliProgress checks once whether standard
 * error is a terminal, and only then does control() hand out a callback; show redraws a single
 * line in place by starting it with a carriage return. The destructor ends that line, but only if
 * something was drawn. waitForTasks runs a local event loop until the list reports that all its
 * tasks have finished.
 */
#include "CliProgress.h"

#include "capture/TaskList.h"

#include <QEventLoop>
#include <cstdio>
#include <unistd.h>

namespace kestrum::cli {

CliProgress::CliProgress(CliContext &ctx) : m_ctx(ctx), m_tty(isatty(fileno(stderr)) != 0) {}

CliProgress::~CliProgress()
{
    if (m_shown) {
        m_ctx.err << '\n';
        m_ctx.err.flush();
    }
}

TExchangeControl CliProgress::control()
{
    TExchangeControl c;
    // The callback captures this, so the control must not be used after the bar is destroyed.
    if (m_tty)
        c.progress = [this](const TExchangeCounts &counts, const QString &message) { show(counts, message); };
    return c;
}

void CliProgress::show(const TExchangeCounts &counts, const QString &message)
{
    const int percent = progressPercent(counts.docsDone, counts.docsTotal);
    // The bar is 30 cells wide: at 45 percent, 45*30/100 gives 13 '#' cells followed by 17 blanks.
    const int filled = percent * 30 / 100;
    QString line = QStringLiteral("\r[%1%2] %3% %4/%5 ")
                       .arg(QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char(' ')))
                       .arg(percent, 3)
                       .arg(counts.docsDone)
                       .arg(counts.docsTotal);
    QString text = message.simplified();
    // A longer message keeps its last 37 characters behind "..." to make 40. leftJustified pads a
    // shorter message to 40, so it covers what remains of the previous one.
    if (text.size() > 40)
        text = QStringLiteral("...") + text.right(37);
    m_ctx.err << line << text.leftJustified(40) << Qt::flush;
    m_shown = true;
}

void waitForTasks(TTaskList &list)
{
    // With nothing unfinished, the loop would wait for an allFinished signal that may never come.
    if (list.unfinishedCount() == 0)
        return;
    QEventLoop loop;
    QObject::connect(&list, &TTaskList::allFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kestrum::cli
