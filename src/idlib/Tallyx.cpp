// The four exports and the library's load and unload. Everything else stays hidden (compiled
// with -fvisibility=hidden and linked with tallyx.map).
#include "tallyx.h"

#include "CabinetMaxima.h"
#include "LogFile.h"
#include "SharedBlock.h"
#include "store/vfs/VfsShim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sys/stat.h>

using namespace kestrum::tallyx;

namespace {

SharedBlock *g_block = nullptr;

const char *const DefaultName = "/TallyxData";

// A POSIX shared-memory name: one leading slash and no other.
bool validName(const std::string &name)
{
    return name.size() >= 2 && name.size() <= 255 && name[0] == '/'
           && name.find('/', 1) == std::string::npos;
}

__attribute__((constructor)) void loadLibrary()
{
    LogFile::writeHeader();
    const char *override = std::getenv("TALLYX_SHM_NAME");
    const std::string name = override && *override ? override : DefaultName;
    if (!validName(name)) {
        // Falling back to the shared default would mix a test's counters with real ones.
        LogFile::writeLine("Tallyx: refused shared memory name \"" + name + "\"");
        return;
    }
    auto *block = new SharedBlock;
    std::string error;
    if (!block->open(name, &error)) {
        LogFile::writeLine("Tallyx: cannot open shared memory " + name + ": " + error);
        delete block;
        return;
    }
    g_block = block;
}

__attribute__((destructor)) void unloadLibrary()
{
    kestrum::cabvfs::unregisterVfs();
    delete g_block;
    g_block = nullptr;
}

// The next value of a seeded counter: at least 12 for folders, the largest plus 1 otherwise.
// A counter whose largest identifier is INT32_MAX is left exhausted at INT32_MAX.
bool nextAfter(std::int64_t largest, std::int32_t *next)
{
    if (largest < INT32_MIN || largest > INT32_MAX)
        return false;
    *next = largest == INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(largest + 1);
    return true;
}

std::int32_t take(SharedBlock::Counter counter, const char *function)
{
    if (!g_block)
        return TALLYX_ID_ERROR;
    std::int32_t value = 0;
    if (!g_block->fetchNext(counter, &value)) {
        LogFile::writeLine(std::string(function) + ": integer overflow");
        return TALLYX_ID_ERROR;
    }
    return value;
}

} // namespace

extern "C" {

int InitIDs(const char *path, const char *password)
{
    if (!path)
        return TALLYX_ERR_ARGUMENT;
    if (!g_block) {
        LogFile::writeLine("InitIDs: the shared memory block is not open");
        return TALLYX_ERR_NO_BLOCK;
    }
    const std::string file(path);
    if (file.size() > TALLYX_MAX_PATH) {
        LogFile::writeLine("InitIDs: path longer than 263 bytes refused: " + file.substr(0, 80) + "...");
        return TALLYX_ERR_PATH_TOO_LONG;
    }
    struct stat st {};
    if (::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return TALLYX_NO_FILE;

    CabinetMaxima maxima;
    std::string error;
    ReadResult read;
    try {
        read = readCabinetMaxima(file, password, &maxima, &error);
    } catch (const std::exception &e) {   // nothing may cross the C boundary
        read = ReadResult::DatabaseError;
        error = e.what();
    }
    if (read != ReadResult::Ok) {
        LogFile::writeLine("InitIDs: " + file + ": " + error);
        switch (read) {
        case ReadResult::NotAnInteger:
            return TALLYX_ERR_RANGE;
        case ReadResult::PasswordError:
            return TALLYX_ERR_PASSWORD;
        default:
            return TALLYX_ERR_DATABASE;
        }
    }
    std::int32_t folder = 0, document = 0, resource = 0;
    if (!nextAfter(maxima.folder < 11 ? 11 : maxima.folder, &folder)
        || !nextAfter(maxima.document, &document) || !nextAfter(maxima.resource, &resource)) {
        LogFile::writeLine("InitIDs: " + file + ": an identifier lies outside the 32-bit range");
        return TALLYX_ERR_RANGE;
    }
    g_block->seed(file, folder, document, resource);
    return TALLYX_OK;
}

int32_t GetFolderID(void) { return take(SharedBlock::Folder, "GetFolderID"); }
int32_t GetDocID(void) { return take(SharedBlock::Document, "GetDocID"); }
int32_t GetResID(void) { return take(SharedBlock::Resource, "GetResID"); }

} // extern "C"
