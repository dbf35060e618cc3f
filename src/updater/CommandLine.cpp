/*
 * Parses the command-line arguments into two cabinet paths, --yes and --template, then runs
 * migrate() with hooks that answer without dialogs. A replace question is answered by --yes, a
 * password is read from standard input, and progress is kept only to be printed once at the end.
 * An Error thrown by migrate() becomes a message on standard error.
 */
#include "CommandLine.h"

#include "Migration.h"
#include "core/Error.h"

#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace kestrum {
namespace {

const char *const Usage =
    "usage: mendle OLD.cbt NEW.cbt [--yes] [--template FILE]\n"
    "Copies a cabinet of an older layout into NEW, a fresh copy of the template.\n"
    "  --yes            replace NEW when it exists\n"
    "  --template FILE  the template (default: \"template.tcb\" in the \"App Path\" folder)\n"
    "A protected cabinet's password is read from standard input.\n";

// One line from standard input, without echo when it is a terminal.
bool readPassword(const QString &cabinet, QString *password)
{
    // Terminal echo is switched off for the read and restored after it; the extra newline replaces
    // the Enter key the user typed unechoed.
    QTextStream err(stderr);
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved {};
    if (terminal) {
        err << "Password for " << cabinet << ": " << Qt::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    QString line;
    const bool ok = in.readLineInto(&line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << "\n" << Qt::flush;
    }
    *password = line.trimmed();
    return ok;
}

} // namespace

int runCommandLine(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList files;
    bool yes = false;
    QString templateFile;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a == QLatin1String("--template") && i + 1 < arguments.size()) {
            templateFile = arguments[++i];
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << Usage;
            return 0;
        } else if (a.startsWith(QLatin1String("--"))) {
            err << "mendle: unknown option " << a << "\n" << Usage;
            return 2;
        } else {
            files << a;
        }
    }
    // Exactly two paths are needed, in the order old cabinet, new cabinet.
    if (files.size() != 2) {
        err << Usage;
        return 2;
    }

    QString lastProgress;
    MigrationHooks hooks;
    hooks.confirmReplace = [&](const QString &question) {
        if (!yes)
            err << question << " (not replaced; give --yes to replace it)\n";
        // Without --yes the existing file is kept and migrate() declines, which exits with status
        // 1.
        return yes;
    };
    hooks.askPassword = [&](const QString &cabinet, QString *password) {
        if (readPassword(cabinet, password))
            return true;
        err << "mendle: no password for " << cabinet << " on standard input\n";
        return false;
    };
    hooks.progress = [&](int count, int total, int percent) {
        // Each call overwrites the previous text, so only the final count, total and percentage
        // are printed.
        lastProgress = QStringLiteral("%1/%2 %3%").arg(count).arg(total).arg(percent);
    };
    try {
        const QString templatePath = templateFile.isEmpty() ? defaultTemplatePath() : templateFile;
        // A declined replacement or password, or a cancelled run, gives status 1 like a failure.
        if (migrate(files[0], files[1], templatePath, hooks) != MigrationOutcome::Migrated)
            return 1;
    } catch (const Error &e) {
        err << e.message() << "\n";
        return 1;
    }
    if (!lastProgress.isEmpty())
        out << lastProgress << "\n";
    // The path is printed trimmed, as migrate() trims it before writing there.
    out << "Updated: " << files[1].trimmed() << "\n";
    return 0;
}

} // namespace kestrum
