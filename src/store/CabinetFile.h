#pragma once
// How a cabinet file is recognised and turned into an open SQLite handle. This is the single
// place that knows about the encrypting layer: plain cabinets use SQLite's default VFS,
// protected ones go through the cabinet VFS with the password.

#include <QString>
#include <memory>

struct sqlite3;

namespace kestrum {

namespace cabvfs {
class PageKey;
}

enum class CabinetFileKind {
    Missing,      // no such file
    Plain,        // "SQLite format 3" header
    Protected,    // recognised by the encrypting layer: needs a password
    NotCabinet,   // anything else (empty, foreign, damaged header)
};

CabinetFileKind classifyCabinetFile(const QString &path);

// True when A and B name one existing file (same device and inode), whatever the names: a
// symbolic link, a hard link or another spelling of the path. A cabinet must never be opened
// twice with identifiers of its own, so callers test this before opening a second connection.
bool sameCabinetFile(const QString &a, const QString &b);

// Opens PATH read-write (it must exist). Returns nullptr and fills ERROR on failure. A protected
// cabinet needs its password (SQLITE_AUTH without it or with a wrong one); a plain one opens
// whatever the password. CODE receives the SQLite result code of a failure.
// KEY receives the derived key of a protected cabinet (null for a plain one); the password
// bytes handed to the encrypting layer are wiped once the key is derived.
sqlite3 *openCabinetHandle(const QString &path, const QString &password, QString *error, int *code,
                           std::shared_ptr<cabvfs::PageKey> *key = nullptr);
// Opens PATH again with a key derived before (null for a plain cabinet); errors as above.
sqlite3 *openCabinetHandleWithKey(const QString &path, const std::shared_ptr<cabvfs::PageKey> &key, QString *error,
                                  int *code);

// The failure code of a protected cabinet whose pages fail authentication: damaged or tampered
// with. Not a password matter, so no prompt follows it.
constexpr int kDamagedCabinetCode = 10 | (32 << 8);   // SQLITE_IOERR_DATA
// What the user is told when that happens, at open or at any later read.
QString damagedCabinetMessage(const QString &path);
// The same for a plain cabinet, which has no protection to fail.
QString damagedPlainCabinetMessage(const QString &path);

} // namespace kestrum
