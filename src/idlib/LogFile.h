#pragma once
// The debug log "debug.txt" of the process that loaded the library, found by the same rules as
// the program's own log (KESTRUM_HOME, else $XDG_DATA_HOME/Kestrum, else
// ~/.local/share/Kestrum). Writing never fails the caller: the library has no one to tell.

#include <string>

namespace kestrum::tallyx::LogFile {

std::string path();
void writeHeader();
void writeLine(const std::string &message);

} // namespace kestrum::tallyx::LogFile
