// kestrum-cli: the headless front end on the same engine as the desktop program.
#include "CliCommand.h"
#include "core/Allocator.h"
#include "core/Error.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

using namespace kestrum;
using namespace kestrum::cli;

// A function-local static is built on its first call, so anything that fills the table during
// static initialisation finds it ready whatever order the translation units start in.
std::vector<CliCommand> &kestrum::cli::commandTable()
{
    static std::vector<CliCommand> table;
    return table;
}

namespace {

void printHelp(QTextStream &out)
{
    out << "Usage: kestrum-cli [--home DIR] [--cabinet FILE] [--json] COMMAND [ARGS...]\n"
           "\n"
           "Options:\n"
           "  --home DIR       keep every writable file (settings, cabinets, log) under DIR\n"
           "  --cabinet FILE   work on FILE instead of the current cabinet\n"
           "  --json           print results as JSON\n"
           "  --help           show this text\n"
           "  --version        show the version\n";
    // auto deduces a value, so this is a copy, and sorting it for the help text leaves the table's
    // own order as it is.
    auto commands = commandTable();
    if (commands.empty())
        return;
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand &a, const CliCommand &b) { return a.name < b.name; });
    out << "\nCommands:\n";
    for (const CliCommand &c : commands) {
        // Example: a usage of 40 characters prints alone, and its summary follows on the next line
        // after 2 + 36 + 1 spaces, the same column the short ones use.
        if (c.usage.size() > 36)   // a long usage gets a line of its own
            out << "  " << c.usage << "\n  " << QString(36, QLatin1Char(' ')) << ' ' << c.summary << '\n';
        else
            out << "  " << c.usage.leftJustified(36) << ' ' << c.summary << '\n';
    }
}

} // namespace

int main(int argc, char *argv[])
{
    tuneAllocator();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrum-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUM_VERSION_TEXT));
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliContext ctx{out, err, {}, false};

    // Drops the program's own name.
    QStringList args = app.arguments().mid(1);
    // Options are read only before the command name: in "--json list --home x", "--home x" goes to
    // the list command.
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QStringLiteral("--help")) {
            printHelp(out);
            return 0;
        }
        if (opt == QStringLiteral("--version")) {
            out << "kestrum-cli " << KESTRUM_VERSION_TEXT << '\n';
            return 0;
        }
        if (opt == QStringLiteral("--json")) {
            ctx.json = true;
        } else if ((opt == QStringLiteral("--home") || opt == QStringLiteral("--cabinet")) && !args.isEmpty()) {
            const QString value = args.takeFirst();
            if (opt == QStringLiteral("--home"))
                Paths::setHome(value);
            else
                ctx.cabinet = value;
        } else {
            err << "kestrum-cli: unknown or incomplete option " << opt << " (see --help)\n";
            // Exit codes: 0 for --help and --version, 2 for a usage error, 1 for a caught Error,
            // and otherwise whatever the command returns.
            return 2;
        }
    }
    if (args.isEmpty()) {
        // With no command the help goes to stderr with code 2, whereas --help prints it to stdout
        // with code 0.
        printHelp(err);
        return 2;
    }
    const QString name = args.takeFirst();
    const auto &table = commandTable();
    // A linear search, so if two commands share a name, the first one in table order runs.
    const auto it = std::find_if(table.begin(), table.end(), [&](const CliCommand &c) { return c.name == name; });
    if (it == table.end()) {
        err << "kestrum-cli: unknown command " << name << " (see --help)\n";
        return 2;
    }
    // Only kestrum::Error is turned into a message and code 1; any other exception passes out of
    // main.
    try {
        return it->run(ctx, args);
    } catch (const Error &e) {
        // Sends what the command already printed to stdout before the message goes to stderr.
        out.flush();
        err << e.message() << '\n';
        return 1;
    }
}
