// kestrum-cli's full-text index command: index [--rebuild|--check].
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextIndex.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <cstdio>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

int runIndex(CliContext &ctx, const QStringList &args)
{
    const QString mode = args.value(0);
    // Accepts no argument (bring the index up to date), --rebuild or --check, and nothing more.
    if (args.size() > 1 || !(mode.isEmpty() || mode == QLatin1String("--rebuild") || mode == QLatin1String("--check")))
        return usage(ctx, QStringLiteral("index [--rebuild|--check]"));
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    if (mode == QLatin1String("--check")) {
        const QStringList problems = FullTextIndex::check(db);
        const qint64 queued = FullTextIndex::pendingCount(db);
        if (ctx.json) {
            printJson(ctx, QJsonObject{{QStringLiteral("queued"), queued},
                                       {QStringLiteral("problems"), QJsonArray::fromStringList(problems)}});
        } else {
            for (const QString &problem : problems)
                ctx.out << field(problem) << Qt::endl;
            if (problems.isEmpty())
                ctx.out << QStringLiteral("The full-text index is in step; %1 rows wait to be indexed.").arg(queued)
                        << Qt::endl;
        }
        // The exit status is 1 when any problem was found, so a script can test the index without
        // parsing the output.
        return problems.isEmpty() ? 0 : 1;
    }
    const bool tty = isatty(fileno(stderr)) != 0;
    FullTextIndex::TIndexControl control;
    if (tty) {
        // Drawn only on a terminal; the lambda holds ctx by reference and is used only within this
        // function.
        control.progress = [&](qint64 done, qint64 total) {
            ctx.err << QStringLiteral("\rindexing %1/%2 ").arg(done).arg(total) << Qt::flush;
        };
    }
    QElapsedTimer clock;
    clock.start();
    // A damaged index stops only the plain update; --rebuild goes ahead, because it builds the
    // index anew.
    if (const QString why = FullTextIndex::damage(db); mode.isEmpty() && !why.isEmpty())
        throw Error(
            QStringLiteral("The full-text index is damaged (%1); `kestrum-cli index --rebuild` builds it again.").arg(why));
    // The queue length is read before build runs. A rebuild takes no count and reports -1 as
    // indexed.
    const qint64 total = mode.isEmpty() ? FullTextIndex::pendingCount(db) : -1;
    if (mode.isEmpty())
        FullTextIndex::build(db, control);
    else
        FullTextIndex::rebuild(db, control);
    // Ends the line that the carriage-return progress updates kept rewriting.
    if (tty)
        ctx.err << '\n';
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("indexed"), total}, {QStringLiteral("ms"), clock.elapsed()}});
    else
        ctx.out << QStringLiteral("The full-text index is up to date (%1 ms).").arg(clock.elapsed()) << Qt::endl;
    return 0;
}

const CliRegistration registration{
    {QStringLiteral("index"), QStringLiteral("index [--rebuild|--check]"),
     QStringLiteral("bring the full-text index up to date, build it again, or compare it with the rows"), runIndex},
};

} // namespace
