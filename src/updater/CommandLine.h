#pragma once
// mendle's command-line mode: "mendle OLD NEW [--yes]". No dialogs: --yes answers the replace
// question, a protected cabinet's password is read from standard input.

#include <QStringList>

namespace kestrum {

// Exit status: 0 when the migration ran, 1 on a refusal or failure (message on standard
// error), 2 on bad usage.
int runCommandLine(const QStringList &arguments);

} // namespace kestrum
