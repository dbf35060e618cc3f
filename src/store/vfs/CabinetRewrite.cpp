// Compaction and password changes: one crash-safe rewrite through VACUUM INTO and a rename.
#include "CabinetOpen.h"
#include "CabinetVfs.h"
#include "KeySlots.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrum::cabvfs {

namespace {

constexpr char kRewriteMark[] = ".kestrum-rewrite-";

std::string dirOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void fail(const std::string &what)
{
    throw VfsError(VfsError::Failed, what + ": " + std::strerror(errno));
}

void syncPath(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open " + path);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        fail("cannot sync " + path);
}

// The file a (possibly linked) cabinet path names: the rename must replace that file, never the
// link, or the cabinet would stay as it was and later writes go to the new copy.
std::string realFile(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

long long fileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int queryInt(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    int value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return value;
}

std::string queryText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const auto *t = sqlite3_column_text(st, 0);
        value = t ? reinterpret_cast<const char *>(t) : "";
    }
    sqlite3_finalize(st);
    return value;
}

struct DbCloser
{
    sqlite3 *db = nullptr;
    ~DbCloser() { sqlite3_close_v2(db); }
};

// The rewritten copy: created empty beside the cabinet with the cabinet's mode and owner (a
// shared cabinet stays shared), removed unless it is renamed into place.
struct TempFile
{
    std::string path;
    bool keep = false;
    explicit TempFile(const std::string &cabinet)
    {
        struct stat original;
        if (::stat(cabinet.c_str(), &original) != 0)
            fail("cannot read the attributes of " + cabinet);
        std::string pattern = cabinet + kRewriteMark + "XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const int fd = ::mkstemp(buf.data());
        if (fd < 0)
            fail("cannot create a temporary file beside " + cabinet);
        path = buf.data();
        struct stat made;
        const bool same = ::fstat(fd, &made) == 0 && made.st_uid == original.st_uid && made.st_gid == original.st_gid;
        const bool owned = same || ::fchown(fd, original.st_uid, original.st_gid) == 0;
        const bool moded = owned && ::fchmod(fd, original.st_mode & 07777) == 0;
        const int error = errno;
        ::close(fd);
        if (!moded) {
            ::unlink(path.c_str());
            errno = error;
            fail("cannot give the rewritten copy the owner and mode of " + cabinet);
        }
    }
    ~TempFile()
    {
        if (!keep) {
            ::unlink(path.c_str());
            ::unlink((path + "-journal").c_str());
            ::unlink((path + "-wal").c_str());
            ::unlink((path + "-shm").c_str());
        }
    }
};

void vacuumInto(sqlite3 *db, const std::string &uri)
{
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, uri.c_str(), int(uri.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(db);
        throw VfsError(code == SQLITE_IOERR_DATA || (code & 0xff) == SQLITE_CORRUPT ? VfsError::Damaged
                                                                                   : VfsError::Failed,
                       std::string("cannot copy the cabinet: ") + sqlite3_errmsg(db));
    }
}

} // namespace

void removeStaleRewriteFiles(const std::string &path)
{
    const std::string prefix = baseOf(path) + kRewriteMark;
    DIR *dir = ::opendir(dirOf(path).c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0)
            stale.push_back(dirOf(path) + "/" + name);
    }
    ::closedir(dir);
    for (const std::string &s : stale)
        ::unlink(s.c_str());
}

void rewriteCabinet(const std::string &givenPath, const std::optional<std::string> &currentPassword,
                    const RewriteTarget &target,
                    const std::function<void(RewriteStage, sqlite3 *)> &onStage)
{
    const std::string path = realFile(givenPath);
    std::shared_ptr<PageKey> sourceKey;
    if (classify(path) == FileKind::Protected) {
        if (!currentPassword)
            throw VfsError(VfsError::PasswordNeeded, path + " is protected by a password");
        sourceKey = keyForFile(path, *currentPassword);
    }
    rewriteCabinetWithKey(path, sourceKey, target, onStage);
}

std::shared_ptr<PageKey> rewriteCabinetWithKey(const std::string &givenPath,
                                               const std::shared_ptr<PageKey> &sourceKey, const RewriteTarget &target,
                                               const std::function<void(RewriteStage, sqlite3 *)> &onStage)
{
    const std::string path = realFile(givenPath);
    DbCloser source;
    source.db = openCabinetWithKey(path, sourceKey);

    std::shared_ptr<PageKey> targetKey;
    switch (target.protection) {
    case RewriteTarget::Protection::Keep:
        targetKey = sourceKey;
        break;
    case RewriteTarget::Protection::Remove:
        break;
    case RewriteTarget::Protection::Set:
        try {
            targetKey = PageKey::deriveNew(target.newPassword, target.kdf);
        } catch (const std::bad_alloc &) {
            throw VfsError(VfsError::Failed, "not enough memory to derive a key");
        }
        break;
    }
    if (onStage)
        onStage(RewriteStage::SourceOpen, source.db);

    // Everything committed must be in the main file before it is copied, and nobody else may be
    // writing: a checkpoint that cannot truncate the WAL means another connection is active.
    const std::string journalMode = queryText(source.db, "PRAGMA journal_mode");
    if (journalMode == "wal") {
        sqlite3_stmt *st = nullptr;
        int busy = 1;
        if (sqlite3_prepare_v2(source.db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            busy = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        if (busy != 0)
            throw VfsError(VfsError::InUse, path + " is in use by another connection");
    }
    const int userVersion = queryInt(source.db, "PRAGMA user_version");
    if (targetKey) {
        // The copy needs 4096-byte pages with room for nonce and tag; VACUUM INTO takes both
        // from the source's wishes. In this order: the page size pragma resets the reserve wish.
        execOrThrow(source.db, "PRAGMA page_size=4096");
        int reserve = int(kReserve);
        sqlite3_file_control(source.db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    }

    TempFile temp(path);
    const KeySlots::Hold hold(targetKey);
    vacuumInto(source.db, fileUri(temp.path, hold.slot()));
    syncPath(temp.path, O_RDONLY);
    if (onStage)
        onStage(RewriteStage::CopyWritten, source.db);

    {
        DbCloser check;
        check.db = openWithKey(temp.path, targetKey);
        if (queryText(check.db, "PRAGMA quick_check") != "ok")
            throw VfsError(VfsError::Failed, "the rewritten copy of " + path + " does not check out");
        if (queryInt(check.db, "PRAGMA user_version") != userVersion)
            throw VfsError(VfsError::Failed, "the rewritten copy of " + path + " lost its user_version");
    }

    sqlite3_close_v2(source.db);
    source.db = nullptr;
    // The last connection to close deletes the WAL. A WAL still there means another connection
    // (another program) has the cabinet open: after the rename it would go on writing into the
    // old file and lose its work, or replay its WAL into the new one.
    if (fileSize(path + "-wal") >= 0 || fileSize(path + "-journal") > 0)
        throw VfsError(VfsError::InUse, path + " is in use by another connection");
    if (onStage)
        onStage(RewriteStage::BeforeRename, nullptr);
    if (::rename(temp.path.c_str(), path.c_str()) != 0)
        fail("cannot replace " + path);
    temp.keep = true;
    syncPath(dirOf(path), O_RDONLY | O_DIRECTORY);
    return targetKey;
}

void writeProtectedCopy(const std::string &source, const std::string &target, const std::string &password,
                        const KdfParams &kdf)
{
    DbCloser db;
    db.db = openCabinet(source, std::nullopt);
    std::shared_ptr<PageKey> key;
    try {
        key = PageKey::deriveNew(password, kdf);
    } catch (const std::bad_alloc &) {
        throw VfsError(VfsError::Failed, "not enough memory to derive a key");
    }
    execOrThrow(db.db, "PRAGMA page_size=4096");
    int reserve = int(kReserve);
    sqlite3_file_control(db.db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    const KeySlots::Hold hold(key);
    vacuumInto(db.db, fileUri(target, hold.slot()));
    syncPath(target, O_RDONLY);
}

} // namespace kestrum::cabvfs
