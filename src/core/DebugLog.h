#pragma once
// The debug log "debug.txt": a header line at every start and one line per logged failure, the
// date and time, ": " and the message. UTF-8 with "\n" line ends. Never given a secret.

#include <QString>

namespace kestrum::DebugLog {

// Writes an empty line and "<------------- Debug <date time> ----------------->". Throws
// kestrum::Error when the file cannot be written (the program does not start without its log).
void writeHeader();
// Appends "<date time>: message", control characters and line breaks in the message written as
// "\xNN" (or "\u2028"), so every entry is one line. Throws kestrum::Error when the file cannot
// be written.
void writeLine(const QString &message);
// The same, for places that must never fail (worker threads, destructors): errors are dropped.
void writeLineNoThrow(const QString &message) noexcept;

} // namespace kestrum::DebugLog
