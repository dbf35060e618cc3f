/*
 * Opening a cabinet starts by reading its first page: a SQLite header means plain, a page that
 * parsePage1 accepts means protected, and anything else is refused. openCabinet derives a key from
 * the password with keyForFile, while openCabinetWithKey checks a key the caller already holds
 * against page 1. Both end in openWithKey, which puts the key in a KeySlots slot and passes only
 * the slot number in the URI built by fileUri. SQLite failures become VfsError codes through
 * isDamageCode and execOrThrow.
 */
#include "CabinetVfs.h"

#include "CabinetOpen.h"
#include "KeySlots.h"
#include "VfsShim.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum::cabvfs {

namespace {

// Reads up to one page from the start of PATH; -1 when it cannot be opened.
long readHead(const std::string &path, unsigned char *buf)
{
    // Retries reads cut short by EINTR and stops at end of file or on error, so a file shorter
    // than a page returns fewer than kPageSize bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    long total = 0;
    while (total < long(kPageSize)) {
        const ssize_t n = ::read(fd, buf + total, kPageSize - std::size_t(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

bool isDamageCode(int rc)
{
    // Masking with 0xff gives the primary code, so every extended SQLITE_CORRUPT variant counts as
    // damage, as does a page that fails authentication (SQLITE_IOERR_DATA).
    return rc == SQLITE_IOERR_DATA || (rc & 0xff) == SQLITE_CORRUPT;
}

} // namespace

FileKind classify(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return FileKind::Missing;
    if (!S_ISREG(st.st_mode))
        return FileKind::NotCabinet;
    unsigned char head[kPageSize];
    const long n = readHead(path, head);
    // 100 bytes is the size of SQLite's database header, and the 16 bytes compared include the NUL
    // after the magic string. A real SQLite file is therefore classed as plain before parsePage1
    // ever sees it.
    if (n >= 100 && std::memcmp(head, "SQLite format 3", 16) == 0)
        return FileKind::Plain;
    Page1Header header;
    // A protected cabinet needs a whole page to parse, so a truncated one is NotCabinet.
    if (n == long(kPageSize) && parsePage1(head, kPageSize, &header))
        return FileKind::Protected;
    return FileKind::NotCabinet;
}

std::string fileUri(const std::string &path, std::uint64_t slot)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // Every byte outside the unreserved set becomes %XX in upper-case hex: a space becomes %20 and
    // '?' becomes %3F, so no path byte can start or extend the query.
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr("/-._~", c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    // Always name the VFS: a file attached to a protected cabinet's connection (the copy that
    // VACUUM INTO writes) would otherwise inherit the encrypting VFS.
    uri += "?vfs=";
    // Slot 0 means no key, and the URI then names the default VFS.
    if (slot) {
        uri += ensureVfsRegistered();
        uri += "&kslot=" + std::to_string(slot);
    } else {
        uri += sqlite3_vfs_find(nullptr)->zName;
    }
    return uri;
}

std::shared_ptr<PageKey> keyForFile(const std::string &path, const std::string &password)
{
    unsigned char head[kPageSize];
    const long n = readHead(path, head);
    // A negative count only comes from a failed open, so errno still holds that failure.
    if (n < 0)
        throw VfsError(VfsError::Failed, "cannot read " + path + ": " + std::strerror(errno));
    Page1Header header;
    if (n != long(kPageSize) || !parsePage1(head, kPageSize, &header))
        throw VfsError(VfsError::NotCabinet, path + " is not a protected cabinet");
    // Limits out of range are refused before any derivation runs on them.
    if (!header.kdf.isSane())
        throw VfsError(VfsError::Damaged, path + " asks for key derivation limits out of range");
    std::shared_ptr<PageKey> key;
    try {
        key = PageKey::derive(password, header.salt, header.kdf);
    } catch (const std::bad_alloc &) {
        throw VfsError(VfsError::Failed, "not enough memory to derive the key of " + path);
    }
    // Testing the header's key check here reports a wrong password as WrongPassword, so it is not
    // confused with damaged pages found later.
    if (!key->matches(header))
        throw VfsError(VfsError::WrongPassword, "the password does not fit " + path);
    return key;
}

void execOrThrow(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return;
    // sqlite3_exec's own message is preferred; otherwise the generic text for rc is used. The
    // message is freed before the throw.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    const int code = sqlite3_extended_errcode(db);
    // Damage is tested first, then NOTADB, then BUSY or LOCKED as InUse; everything else is
    // Failed.
    throw VfsError(isDamageCode(code) ? VfsError::Damaged
                   : (code & 0xff) == SQLITE_NOTADB ? VfsError::NotCabinet
                   : (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED ? VfsError::InUse
                                                                                   : VfsError::Failed,
                   text);
}

sqlite3 *openWithKey(const std::string &path, const std::shared_ptr<PageKey> &key)
{
    const KeySlots::Hold hold(key);
    const std::string uri = fileUri(path, hold.slot());
    sqlite3 *db = nullptr;
    // No SQLITE_OPEN_CREATE: a cabinet always exists before it is opened.
    const int rc = sqlite3_open_v2(uri.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX
                                       | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even when open fails; its message is taken before the
        // handle is closed.
        const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw VfsError(isDamageCode(rc) ? VfsError::Damaged : VfsError::Failed, text);
    }
    // With extended codes on the connection, execOrThrow can see SQLITE_IOERR_DATA rather than
    // only the bare primary code.
    sqlite3_extended_result_codes(db, 1);
    try {
        execOrThrow(db, "PRAGMA temp_store=MEMORY");
        // Reads page 1 (and recovers a hot journal or WAL): damage shows here, not later.
        execOrThrow(db, "SELECT count(*) FROM sqlite_schema");
    } catch (...) {
        // The handle is closed before rethrowing, so a caller never gets a half-prepared
        // connection.
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

namespace {

// Whether PATH is a protected cabinet (true) or a plain one (false); throws for anything else.
// Either way the files an interrupted rewrite left beside it go.
bool openableAsProtected(const std::string &path)
{
    switch (classify(path)) {
    case FileKind::Missing:
        throw VfsError(VfsError::Missing, path + " does not exist");
    case FileKind::NotCabinet:
        throw VfsError(VfsError::NotCabinet, path + " is not a cabinet");
    case FileKind::Plain:
        removeStaleRewriteFiles(path);
        return false;
    case FileKind::Protected:
        break;
    }
    // Stale rewrite files are removed only once the path is known to be a cabinet.
    removeStaleRewriteFiles(path);
    return true;
}

} // namespace

sqlite3 *openCabinet(const std::string &path, const std::optional<std::string> &password,
                     std::shared_ptr<PageKey> *key)
{
    // A plain cabinet opens without a key, and any password given is ignored.
    if (!openableAsProtected(path))
        return openWithKey(path, nullptr);
    if (!password)
        throw VfsError(VfsError::PasswordNeeded, path + " is protected by a password");
    std::shared_ptr<PageKey> derived = keyForFile(path, *password);
    sqlite3 *db = openWithKey(path, derived);
    if (key)
        *key = std::move(derived);
    return db;
}

sqlite3 *openCabinetWithKey(const std::string &path, const std::shared_ptr<PageKey> &key)
{
    if (!openableAsProtected(path)) {
        // A key for a file that is now plain means the file was rewritten without protection since
        // the key was derived.
        if (key)
            throw VfsError(VfsError::WrongPassword, path + " is no longer protected");
        return openWithKey(path, nullptr);
    }
    if (!key)
        throw VfsError(VfsError::PasswordNeeded, path + " is protected by a password");
    // Only the salt and key check on page 1 are compared, so no password derivation is run again.
    unsigned char head[kPageSize];
    Page1Header header;
    if (readHead(path, head) != long(kPageSize) || !parsePage1(head, kPageSize, &header))
        throw VfsError(VfsError::NotCabinet, path + " is not a protected cabinet");
    if (!key->matches(header))
        throw VfsError(VfsError::WrongPassword, "the key does not fit " + path);
    return openWithKey(path, key);
}

} // namespace kestrum::cabvfs
