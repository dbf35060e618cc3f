#pragma once
// Output shared by kestrum-cli's commands: text lines of tab-separated fields, or compact JSON
// with --json.

#include "CliCommand.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace kestrum::cli {

// One record a line is the contract of the text output, so tabs and line breaks inside a field
// become blanks.
QString field(QString text);

// VALUE as one line of compact JSON.
void printJson(CliContext &ctx, const QJsonObject &value);
void printJson(CliContext &ctx, const QJsonArray &value);

} // namespace kestrum::cli
