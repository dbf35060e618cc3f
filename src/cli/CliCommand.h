#pragma once
// kestrum-cli's commands. Each command file registers its commands with a static
// CliRegistration, so adding a command never touches main.cpp.

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

namespace kestrum::cli {

struct CliContext
{
    QTextStream &out;
    QTextStream &err;
    QString cabinet;          // --cabinet FILE; empty means the current cabinet
    bool json = false;        // --json: machine-readable output
};

struct CliCommand
{
    QString name;
    QString usage;            // e.g. "mkdir PARENT NAME"
    QString summary;          // one line for --help
    // Returns the exit status. Throw kestrum::Error for a failure with its message.
    std::function<int(CliContext &, const QStringList &args)> run;
};

std::vector<CliCommand> &commandTable();

struct CliRegistration
{
    explicit CliRegistration(std::initializer_list<CliCommand> commands)
    {
        for (const CliCommand &c : commands)
            commandTable().push_back(c);
    }
};

} // namespace kestrum::cli
