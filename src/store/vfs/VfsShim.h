#pragma once
// The SQLite VFS "kestrum-cab": the default VFS underneath, every page of the main database, its
// rollback journal and its WAL encrypted and authenticated on the way through. Registered next to
// the default VFS, never instead of it.

namespace kestrum::cabvfs {

// Registers the VFS once per process; returns its name for the "vfs" URI parameter.
const char *ensureVfsRegistered();
// Takes the VFS out of SQLite's list again. A shared library that carries this code calls it when
// it is unloaded: SQLite outlives the library and would otherwise keep pointers into freed code.
void unregisterVfs();

} // namespace kestrum::cabvfs
