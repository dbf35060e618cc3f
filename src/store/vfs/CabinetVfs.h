#pragma once
// Protected cabinets: the public face of the encrypting SQLite VFS. Plain C++ without Qt, so the
// identifier library can open protected cabinets too.
//
// A protected cabinet is encrypted and authenticated page by page (XChaCha20-Poly1305, key from
// the password by Argon2id), so a copy of the file is as protected as the original. Plain
// cabinets keep SQLite's default VFS. Passwords and keys never appear in SQL text, URIs or
// messages.

#include "PageCipher.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;

namespace kestrum::cabvfs {

enum class FileKind {
    Missing,       // no such file
    Plain,         // an ordinary SQLite database
    Protected,     // a protected cabinet: needs its password
    NotCabinet,    // anything else
};

FileKind classify(const std::string &path);

// Why an operation failed; the message text is for logs and developers, the caller turns the
// code into the words the user sees.
class VfsError : public std::runtime_error
{
public:
    enum Code {
        Missing,          // the file does not exist
        NotCabinet,       // neither a plain nor a protected cabinet
        PasswordNeeded,   // protected, and no password was given
        WrongPassword,    // the password does not fit this cabinet
        Damaged,          // protected, the password fits, but pages fail authentication
        InUse,            // another connection keeps the file busy
        Failed,           // anything else (disk full, permissions, ...)
    };
    VfsError(Code code, const std::string &message) : std::runtime_error(message), m_code(code) {}
    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

// Opens PATH read-write (it must exist and be a cabinet). A plain file opens whatever PASSWORD
// says; a protected one needs its password. The connection comes back with extended result codes
// and temp_store=MEMORY; journal mode is the caller's choice (VACUUM INTO does not keep WAL, so
// set it on every open). Throws VfsError.
// With KEY, the derived key of a protected cabinet is handed back (null for a plain one), so the
// caller can keep the key instead of the password.
sqlite3 *openCabinet(const std::string &path, const std::optional<std::string> &password,
                     std::shared_ptr<PageKey> *key = nullptr);
// Opens PATH again with a key derived before (null for a plain cabinet): a key the file's salt
// and key check do not fit fails as WrongPassword. Throws VfsError.
sqlite3 *openCabinetWithKey(const std::string &path, const std::shared_ptr<PageKey> &key);

// What a rewrite leaves behind.
struct RewriteTarget
{
    enum class Protection {
        Keep,      // compaction: plain stays plain, protected keeps its key and salt
        Remove,    // a plain cabinet that stock SQLite opens
        Set,       // protect (or re-protect) with newPassword
    };
    Protection protection = Protection::Keep;
    std::string newPassword;
    KdfParams kdf = KdfParams::production();
};

// Where a rewrite stands, for the crash tests.
enum class RewriteStage { SourceOpen, CopyWritten, BeforeRename };

// Compaction and every password change in one routine: the cabinet is copied by VACUUM INTO to a
// private temporary file beside it, the copy is synced and checked, and only then renamed over
// the original, so a crash at any point leaves either the old or the new cabinet whole. No other
// connection to PATH may be open. Every identifier and user_version survive. Throws VfsError.
void rewriteCabinet(const std::string &path, const std::optional<std::string> &currentPassword,
                    const RewriteTarget &target,
                    const std::function<void(RewriteStage, sqlite3 *)> &onStage = {});
// The same with the key the cabinet is open with (null for a plain one); returns the key of the
// rewritten cabinet (null when it is plain now).
std::shared_ptr<PageKey> rewriteCabinetWithKey(const std::string &path, const std::shared_ptr<PageKey> &sourceKey,
                                               const RewriteTarget &target,
                                               const std::function<void(RewriteStage, sqlite3 *)> &onStage = {});

// Writes a protected copy of the plain cabinet SOURCE (only read) to TARGET, which must be
// missing or empty: encrypted with a key derived from PASSWORD from its first byte on, so no
// page of it ever reaches the disk in clear. Throws VfsError.
void writeProtectedCopy(const std::string &source, const std::string &target, const std::string &password,
                        const KdfParams &kdf);

// Removes temporary files that a rewrite of PATH left behind when it was interrupted.
void removeStaleRewriteFiles(const std::string &path);

// Which file of a cabinet a write goes to.
enum class FileRole { Database, Journal, Wal };

constexpr int kCrashExitCode = 86;

namespace testing {
// Makes the process exit (with kCrashExitCode) at the NTH write to a file of ROLE through the
// encrypting VFS; with TEAR, half of that write reaches the file first. For crash tests in a
// forked child only.
void crashAtWrite(FileRole role, long nth, bool tear);
} // namespace testing

} // namespace kestrum::cabvfs
