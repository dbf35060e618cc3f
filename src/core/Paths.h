#pragma once
// Where Kestrum finds its read-only assets (the program folder) and where it writes (the user
// folders). With KESTRUM_HOME set, or a home given by setHome(), every writable file lives under
// that one folder in the classic layout: Kestrum.ini, registry.ini, data/, temp/, debug.txt.
// Otherwise the XDG base directories are used.

#include <QString>

namespace kestrum::Paths {

// Program folder (read-only): "template.tcb", "xml/", "language/", "Language.ctr", ... Taken from
// KESTRUM_PROGRAM_DIR when set, otherwise ../share/kestrum beside the running executable.
// Ends in "/".
QString programDir();
void setProgramDir(const QString &dir);   // for tests and tools; empty resets

// One folder for all writable files (KESTRUM_HOME, or kestrum-cli --home). Empty when unset.
QString home();
void setHome(const QString &dir);         // empty resets to the environment

QString configDir();      // Kestrum.ini, registry.ini, search.his, user Language.ctr; ends in "/"
QString dataDir();        // cabinets and "default.cbt"; ends in "/"
QString tempDir();        // rendered documents; ends in "/"
QString logDir();         // "debug.txt"; ends in "/"

QString settingsFile();   // configDir() + "Kestrum.ini"
QString registryFile();   // configDir() + "registry.ini"
QString debugLogFile();   // logDir() + "debug.txt"
QString historyFile();    // configDir() + "search.his"

// The file as found in the program folder, with "\" separators of stored relative paths turned
// into "/". Relative names only; the result may not exist.
QString programFile(const QString &relative);

} // namespace kestrum::Paths
