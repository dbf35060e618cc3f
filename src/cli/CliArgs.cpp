/*
 * Argument helpers for kestrum-cli commands: a number that fails to parse or is not above zero
 * throws an Error quoting the text as the user typed it, and takeFolderOption removes the option
 * and its value from the list, so later argument checks see only what is left.
 */
#include "CliArgs.h"

#include "core/Error.h"

namespace kestrum::cli {

int usage(CliContext &ctx, const QString &text)
{
    ctx.err << "usage: kestrum-cli " << text << '\n';
    return 2;
}

int number(const QString &text, const char *what)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("Not a %1 number: %2").arg(QLatin1String(what), text));
    return value;
}

int positiveNumber(const QString &text, const char *what)
{
    const int value = number(text, what);
    if (value <= 0)
        throw Error(QStringLiteral("Not a %1 number: %2").arg(QLatin1String(what), text));
    return value;
}

int takeFolderOption(QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--folder"));
    // A "--folder" with no value after it stays in ARGS and counts as absent.
    if (at < 0 || at + 1 >= args.size())
        return 0;
    const int id = positiveNumber(args.at(at + 1), "folder");
    args.remove(at, 2);
    return id;
}

} // namespace kestrum::cli
