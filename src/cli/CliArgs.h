#pragma once
// Argument checks shared by kestrum-cli's commands: the usage line and the numbers that name
// folders, documents and labels. A bad number is an Error with the text the user sees.

#include "CliCommand.h"

#include <QString>
#include <QStringList>

namespace kestrum::cli {

// Prints "usage: kestrum-cli TEXT" on standard error; returns the exit status for bad usage.
int usage(CliContext &ctx, const QString &text);

// TEXT as a whole number; "Not a WHAT number: TEXT" otherwise.
int number(const QString &text, const char *what);

// As number(), and above zero: identifiers start at 1.
int positiveNumber(const QString &text, const char *what);

// Takes "--folder ID" out of ARGS; 0 when absent.
int takeFolderOption(QStringList &args);

} // namespace kestrum::cli
