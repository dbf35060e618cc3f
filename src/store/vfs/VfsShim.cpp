#include "VfsShim.h"

#include "CabinetVfs.h"
#include "KeySlots.h"
#include "PageCipher.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

namespace kestrum::cabvfs {

namespace {

constexpr char kVfsName[] = "kestrum-cab";
constexpr sqlite3_int64 kWalHeader = 32;
constexpr sqlite3_int64 kFrameHeader = 24;
constexpr sqlite3_int64 kFrameSize = kFrameHeader + sqlite3_int64(kPageSize);

sqlite3_vfs *g_root = nullptr;
sqlite3_vfs g_vfs;

// The test hook that stops the process in the middle of a write.
FileRole g_crashRole = FileRole::Database;
long g_crashCountdown = 0;
bool g_crashTear = false;

struct CabFile
{
    sqlite3_file base;
    FileRole role;
    std::uint64_t slot;
    std::shared_ptr<PageKey> key;
    unsigned char page[kPageSize];
    unsigned char frame[kFrameSize];
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

CabFile *cab(sqlite3_file *f)
{
    return reinterpret_cast<CabFile *>(f);
}

std::uint32_t getBe32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

int rawRead(CabFile *f, void *buf, int amount, sqlite3_int64 offset)
{
    return f->real()->pMethods->xRead(f->real(), buf, amount, offset);
}

int rawWrite(CabFile *f, const void *buf, int amount, sqlite3_int64 offset)
{
    if (g_crashCountdown > 0 && f->role == g_crashRole && --g_crashCountdown == 0) {
        if (g_crashTear)
            f->real()->pMethods->xWrite(f->real(), buf, amount / 2, offset);
        _exit(kCrashExitCode);
    }
    return f->real()->pMethods->xWrite(f->real(), buf, amount, offset);
}

// The page number recorded on disk just before a page image (journal: 4 bytes before it; WAL:
// the first 4 bytes of the frame header). SQLite writes it before the image itself.
int pageNumberAt(CabFile *f, sqlite3_int64 offset, std::uint32_t *pgno)
{
    unsigned char b[4];
    const int rc = rawRead(f, b, 4, offset);
    if (rc != SQLITE_OK)
        return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_DATA : rc;
    *pgno = getBe32(b);
    return *pgno == 0 ? SQLITE_IOERR_DATA : SQLITE_OK;
}

// A torn or forged page image where SQLite validates with its own checksums (journal playback,
// WAL recovery) must reach it as garbage, which the checksum rejects, not as an I/O error that
// would abort recovery. Random bytes, so the checksum cannot be matched on purpose.
void fillGarbage(unsigned char *out)
{
    randombytes_buf(out, kPageSize);
}

// ---- main database -----------------------------------------------------------------------

int readDatabasePage(CabFile *f, unsigned char *out, std::uint32_t pgno, sqlite3_int64 offset)
{
    const int rc = rawRead(f, out, int(kPageSize), offset);
    if (rc == SQLITE_IOERR_SHORT_READ) {
        sqlite3_int64 size = 0;
        if (f->real()->pMethods->xFileSize(f->real(), &size) == SQLITE_OK && size <= offset)
            return rc;                      // wholly past the end: SQLite expects zeros
        return SQLITE_IOERR_DATA;           // a cut page
    }
    if (rc != SQLITE_OK)
        return rc;
    return f->key->decrypt(out, out, pgno) ? SQLITE_OK : SQLITE_IOERR_DATA;
}

int readDatabase(CabFile *f, unsigned char *out, int amount, sqlite3_int64 offset)
{
    int result = SQLITE_OK;
    while (amount > 0) {
        const sqlite3_int64 pageStart = offset - offset % sqlite3_int64(kPageSize);
        const auto pgno = std::uint32_t(pageStart / sqlite3_int64(kPageSize) + 1);
        const int within = int(offset - pageStart);
        const int n = std::min<int>(amount, int(kPageSize) - within);
        if (within == 0 && n == int(kPageSize)) {
            const int rc = readDatabasePage(f, out, pgno, pageStart);
            if (rc == SQLITE_IOERR_SHORT_READ)
                result = rc;
            else if (rc != SQLITE_OK)
                return rc;
        } else {
            int rc = readDatabasePage(f, f->page, pgno, pageStart);
            if (rc == SQLITE_IOERR_DATA && pgno == 1) {
                // The header probe. Recovery from a hot journal must be able to learn the page
                // size even when page 1 itself was torn; the bytes handed out here are the
                // readable ones only, and the full read of page 1 still authenticates.
                rc = rawRead(f, f->page, int(kPageSize), 0);
                Page1Header header;
                if (rc != SQLITE_OK || !parsePage1(f->page, kPageSize, &header) || !f->key->matches(header))
                    return SQLITE_IOERR_DATA;
                unsigned char readable[8];
                std::memcpy(readable, f->page + 16, 8);
                std::memset(f->page, 0, kPageSize);
                std::memcpy(f->page, "SQLite format 3", 16);
                std::memcpy(f->page + 16, readable, 8);
            } else if (rc == SQLITE_IOERR_SHORT_READ) {
                result = rc;
            } else if (rc != SQLITE_OK) {
                return rc;
            }
            std::memcpy(out, f->page + within, std::size_t(n));
        }
        out += n;
        offset += n;
        amount -= n;
    }
    return result;
}

int writeDatabase(CabFile *f, const unsigned char *in, int amount, sqlite3_int64 offset)
{
    if (offset % sqlite3_int64(kPageSize) != 0 || amount % int(kPageSize) != 0)
        return SQLITE_IOERR_WRITE;
    for (int done = 0; done < amount; done += int(kPageSize)) {
        const unsigned char *plain = in + done;
        const sqlite3_int64 at = offset + done;
        const auto pgno = std::uint32_t(at / sqlite3_int64(kPageSize) + 1);
        // A page size or reserve other than ours (a backup from a differently laid out file, a
        // changed page size) would put SQLite's data where the nonce and tag go.
        if (pgno == 1 && !page1LayoutFits(plain))
            return SQLITE_IOERR_WRITE;
        for (std::size_t i = kUsable; i < kPageSize; ++i)
            if (plain[i] != 0)
                return SQLITE_IOERR_WRITE;
        f->key->encrypt(plain, f->page, pgno);
        const int rc = rawWrite(f, f->page, int(kPageSize), at);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// ---- rollback journal ----------------------------------------------------------------------

// Journal headers sit at sector boundaries; page images never do (each follows its 4-byte page
// number), so a page-sized transfer off a boundary is a page image.
bool isJournalImage(int amount, sqlite3_int64 offset)
{
    return amount == int(kPageSize) && offset % 512 != 0 && offset >= 4;
}

int readJournal(CabFile *f, unsigned char *out, int amount, sqlite3_int64 offset)
{
    const int rc = rawRead(f, out, amount, offset);
    if (rc != SQLITE_OK || !isJournalImage(amount, offset))
        return rc;
    std::uint32_t pgno = 0;
    if (pageNumberAt(f, offset - 4, &pgno) != SQLITE_OK || !f->key->decrypt(out, out, pgno))
        fillGarbage(out);
    return SQLITE_OK;
}

int writeJournal(CabFile *f, const unsigned char *in, int amount, sqlite3_int64 offset)
{
    if (!isJournalImage(amount, offset))
        return rawWrite(f, in, amount, offset);
    std::uint32_t pgno = 0;
    const int rc = pageNumberAt(f, offset - 4, &pgno);
    if (rc != SQLITE_OK)
        return SQLITE_IOERR_WRITE;
    f->key->encrypt(in, f->page, pgno);
    return rawWrite(f, f->page, amount, offset);
}

// ---- WAL -----------------------------------------------------------------------------------

// Where OFFSET falls: -1 in the WAL header, otherwise its position within its frame.
sqlite3_int64 frameOffset(sqlite3_int64 offset)
{
    return offset < kWalHeader ? -1 : (offset - kWalHeader) % kFrameSize;
}

int readWal(CabFile *f, unsigned char *out, int amount, sqlite3_int64 offset)
{
    const sqlite3_int64 within = frameOffset(offset);
    if (within == 0 && amount == int(kFrameSize)) {
        // A whole frame at once: WAL recovery. A frame that does not authenticate (the torn last
        // frame of a crash) goes to SQLite as garbage so that its checksum ends the log there.
        const int rc = rawRead(f, out, amount, offset);
        if (rc != SQLITE_OK)
            return rc;
        unsigned char *image = out + kFrameHeader;
        const std::uint32_t pgno = getBe32(out);
        if (pgno == 0 || !f->key->decrypt(image, image, pgno))
            fillGarbage(image);
        return SQLITE_OK;
    }
    if (within == kFrameHeader && amount == int(kPageSize)) {
        // A page of a frame that recovery already accepted: it must authenticate.
        const int rc = rawRead(f, out, amount, offset);
        if (rc != SQLITE_OK)
            return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_DATA : rc;
        std::uint32_t pgno = 0;
        if (pageNumberAt(f, offset - kFrameHeader, &pgno) != SQLITE_OK || !f->key->decrypt(out, out, pgno))
            return SQLITE_IOERR_DATA;
        return SQLITE_OK;
    }
    // Headers only: the WAL header and frame headers hold no page content.
    if ((within < 0 && offset + amount <= kWalHeader) || (within >= 0 && within + amount <= kFrameHeader))
        return rawRead(f, out, amount, offset);
    return SQLITE_IOERR_READ;
}

int writeWal(CabFile *f, const unsigned char *in, int amount, sqlite3_int64 offset)
{
    const sqlite3_int64 within = frameOffset(offset);
    if (within == kFrameHeader && amount == int(kPageSize)) {
        std::uint32_t pgno = 0;
        if (pageNumberAt(f, offset - kFrameHeader, &pgno) != SQLITE_OK)
            return SQLITE_IOERR_WRITE;
        f->key->encrypt(in, f->page, pgno);
        return rawWrite(f, f->page, amount, offset);
    }
    if ((within < 0 && offset + amount <= kWalHeader) || (within >= 0 && within + amount <= kFrameHeader))
        return rawWrite(f, in, amount, offset);
    return SQLITE_IOERR_WRITE;
}

// ---- io methods ----------------------------------------------------------------------------

int xClose(sqlite3_file *file)
{
    CabFile *f = cab(file);
    const int rc = f->real()->pMethods ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
    KeySlots::release(f->slot);
    f->key.~shared_ptr<PageKey>();
    return rc;
}

int xRead(sqlite3_file *file, void *buf, int amount, sqlite3_int64 offset)
{
    CabFile *f = cab(file);
    auto *out = static_cast<unsigned char *>(buf);
    switch (f->role) {
    case FileRole::Database: return readDatabase(f, out, amount, offset);
    case FileRole::Journal: return readJournal(f, out, amount, offset);
    case FileRole::Wal: return readWal(f, out, amount, offset);
    }
    return SQLITE_IOERR_READ;
}

int xWrite(sqlite3_file *file, const void *buf, int amount, sqlite3_int64 offset)
{
    CabFile *f = cab(file);
    const auto *in = static_cast<const unsigned char *>(buf);
    switch (f->role) {
    case FileRole::Database: return writeDatabase(f, in, amount, offset);
    case FileRole::Journal: return writeJournal(f, in, amount, offset);
    case FileRole::Wal: return writeWal(f, in, amount, offset);
    }
    return SQLITE_IOERR_WRITE;
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return cab(file)->real()->pMethods->xTruncate(cab(file)->real(), size);
}

int xSync(sqlite3_file *file, int flags)
{
    return cab(file)->real()->pMethods->xSync(cab(file)->real(), flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return cab(file)->real()->pMethods->xFileSize(cab(file)->real(), size);
}

int xLock(sqlite3_file *file, int level)
{
    return cab(file)->real()->pMethods->xLock(cab(file)->real(), level);
}

int xUnlock(sqlite3_file *file, int level)
{
    return cab(file)->real()->pMethods->xUnlock(cab(file)->real(), level);
}

int xCheckReservedLock(sqlite3_file *file, int *out)
{
    return cab(file)->real()->pMethods->xCheckReservedLock(cab(file)->real(), out);
}

bool pragmaIs(const char *value, std::initializer_list<const char *> allowed)
{
    for (const char *a : allowed)
        if (sqlite3_stricmp(value, a) == 0)
            return true;
    return false;
}

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    CabFile *f = cab(file);
    if (op == SQLITE_FCNTL_PRAGMA && f->role == FileRole::Database) {
        char **a = static_cast<char **>(arg);
        const char *name = a[1];
        const char *value = a[2];
        // The page layout is fixed, and temporary files would hold cabinet text in the clear.
        if (value && sqlite3_stricmp(name, "page_size") == 0 && std::atoi(value) != int(kPageSize)) {
            a[0] = sqlite3_mprintf("a protected cabinet keeps its page size of %d", int(kPageSize));
            return SQLITE_ERROR;
        }
        if (value && sqlite3_stricmp(name, "temp_store") == 0 && !pragmaIs(value, {"memory", "2"})) {
            a[0] = sqlite3_mprintf("a protected cabinet keeps its temporary data in memory");
            return SQLITE_ERROR;
        }
    }
    if (op == SQLITE_FCNTL_MMAP_SIZE) {
        // Memory maps would hand SQLite the ciphertext.
        *static_cast<sqlite3_int64 *>(arg) = 0;
        return SQLITE_OK;
    }
    return f->real()->pMethods->xFileControl(f->real(), op, arg);
}

int xSectorSize(sqlite3_file *file)
{
    return cab(file)->real()->pMethods->xSectorSize(cab(file)->real());
}

int xDeviceCharacteristics(sqlite3_file *file)
{
    // Batch-atomic writes would let SQLite skip the journal whose images we rely on.
    return cab(file)->real()->pMethods->xDeviceCharacteristics(cab(file)->real()) & ~SQLITE_IOCAP_BATCH_ATOMIC;
}

int xShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return cab(file)->real()->pMethods->xShmMap(cab(file)->real(), region, size, extend, out);
}

int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return cab(file)->real()->pMethods->xShmLock(cab(file)->real(), offset, n, flags);
}

void xShmBarrier(sqlite3_file *file)
{
    cab(file)->real()->pMethods->xShmBarrier(cab(file)->real());
}

int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return cab(file)->real()->pMethods->xShmUnmap(cab(file)->real(), deleteFlag);
}

// Version 2: WAL shared memory, but no xFetch, so SQLite never reads pages through a map.
const sqlite3_io_methods g_methods = {
    2, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock,
    xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap,
    nullptr, nullptr,
};

// ---- vfs methods ---------------------------------------------------------------------------

int vOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    CabFile *f = cab(file);
    f->base.pMethods = nullptr;
    if (flags & SQLITE_OPEN_SUPER_JOURNAL) // names of journals only; no cabinet content
        return g_root->xOpen(g_root, name, file, flags, outFlags);
    FileRole role;
    if (flags & SQLITE_OPEN_MAIN_DB)
        role = FileRole::Database;
    else if (flags & SQLITE_OPEN_MAIN_JOURNAL)
        role = FileRole::Journal;
    else if (flags & SQLITE_OPEN_WAL)
        role = FileRole::Wal;
    else
        return SQLITE_CANTOPEN;   // temporary files would be written in the clear
    if (!name)
        return SQLITE_CANTOPEN;
    const sqlite3_int64 slot = sqlite3_uri_int64(name, "kslot", 0);
    std::shared_ptr<PageKey> key = slot > 0 ? KeySlots::acquire(std::uint64_t(slot)) : nullptr;
    if (!key)
        return SQLITE_CANTOPEN;   // no key, no file: never a fallback to plain pages
    new (&f->key) std::shared_ptr<PageKey>(std::move(key));
    f->role = role;
    f->slot = std::uint64_t(slot);
    f->real()->pMethods = nullptr;
    const int rc = g_root->xOpen(g_root, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        if (f->real()->pMethods)
            f->real()->pMethods->xClose(f->real());
        KeySlots::release(f->slot);
        f->key.~shared_ptr<PageKey>();
        return rc;
    }
    f->base.pMethods = &g_methods;
    return SQLITE_OK;
}

int vDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_root->xDelete(g_root, name, syncDir);
}

int vAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_root->xAccess(g_root, name, flags, out);
}

int vFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    return g_root->xFullPathname(g_root, name, n, out);
}

void *vDlOpen(sqlite3_vfs *, const char *name)
{
    return g_root->xDlOpen(g_root, name);
}

void vDlError(sqlite3_vfs *, int n, char *out)
{
    g_root->xDlError(g_root, n, out);
}

void (*vDlSym(sqlite3_vfs *, void *h, const char *sym))(void)
{
    return g_root->xDlSym(g_root, h, sym);
}

void vDlClose(sqlite3_vfs *, void *h)
{
    g_root->xDlClose(g_root, h);
}

int vRandomness(sqlite3_vfs *, int n, char *out)
{
    return g_root->xRandomness(g_root, n, out);
}

int vSleep(sqlite3_vfs *, int us)
{
    return g_root->xSleep(g_root, us);
}

int vCurrentTime(sqlite3_vfs *, double *out)
{
    return g_root->xCurrentTime(g_root, out);
}

int vGetLastError(sqlite3_vfs *, int n, char *out)
{
    return g_root->xGetLastError ? g_root->xGetLastError(g_root, n, out) : 0;
}

int vCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return g_root->xCurrentTimeInt64(g_root, out);
}

} // namespace

const char *ensureVfsRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        g_root = sqlite3_vfs_find(nullptr);
        std::memset(&g_vfs, 0, sizeof g_vfs);
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = int(sizeof(CabFile)) + g_root->szOsFile;
        g_vfs.mxPathname = g_root->mxPathname;
        g_vfs.zName = kVfsName;
        g_vfs.xOpen = vOpen;
        g_vfs.xDelete = vDelete;
        g_vfs.xAccess = vAccess;
        g_vfs.xFullPathname = vFullPathname;
        g_vfs.xDlOpen = vDlOpen;
        g_vfs.xDlError = vDlError;
        g_vfs.xDlSym = vDlSym;
        g_vfs.xDlClose = vDlClose;
        g_vfs.xRandomness = vRandomness;
        g_vfs.xSleep = vSleep;
        g_vfs.xCurrentTime = vCurrentTime;
        g_vfs.xGetLastError = vGetLastError;
        g_vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return kVfsName;
}

void unregisterVfs()
{
    if (g_vfs.zName)
        sqlite3_vfs_unregister(&g_vfs);
}

namespace testing {

void crashAtWrite(FileRole role, long nth, bool tear)
{
    g_crashRole = role;
    g_crashCountdown = nth;
    g_crashTear = tear;
}

} // namespace testing

} // namespace kestrum::cabvfs
