#pragma once
// The pieces of opening a cabinet that the rewrite routine shares with openCabinet.

#include "PageCipher.h"

#include <memory>
#include <string>

struct sqlite3;

namespace kestrum::cabvfs {

// A "file:" URI for PATH, every special byte escaped. With a slot, the URI routes the file
// through the encrypting VFS with that key slot; without, through SQLite's default VFS.
std::string fileUri(const std::string &path, std::uint64_t slot = 0);

// Reads page 1 of a protected cabinet and derives its key from PASSWORD. Throws VfsError
// (NotCabinet, WrongPassword, Failed).
std::shared_ptr<PageKey> keyForFile(const std::string &path, const std::string &password);

// Opens PATH through the encrypting VFS with KEY, or plainly without one, and proves the first
// page readable. Throws VfsError (Damaged, NotCabinet, Failed).
sqlite3 *openWithKey(const std::string &path, const std::shared_ptr<PageKey> &key);

// Runs SQL without values on DB; throws VfsError with SQLite's text, as Damaged when a page
// failed authentication.
void execOrThrow(sqlite3 *db, const char *sql);

} // namespace kestrum::cabvfs
