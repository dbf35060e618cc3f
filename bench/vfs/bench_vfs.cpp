// What protection costs: a 100 MB cabinet built, scanned, looked up and updated, once plain and
// once protected, in one run. Compare the cpu columns of the /0 (plain) and /1 (protected) rows.
//
//   build-crypto-rel/bin/bench_vfs [--benchmark_filter=...]
//   KESTRUM_BENCH_MB=20 build-crypto-rel/bin/bench_vfs      # a smaller cabinet

#include "store/vfs/CabinetVfs.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

using namespace kestrum::cabvfs;

namespace {

// Each row's text is this many bytes, and rowCount divides the cabinet size by it: the default 100
// MB gives 100,000 rows, KESTRUM_BENCH_MB=20 gives 20,000.
constexpr int kRowBytes = 1000;
const std::string kPassword = "bench password";

int rowCount()
{
    // A value that atoi reads as 0 gives a cabinet of zero rows.
    const char *mb = std::getenv("KESTRUM_BENCH_MB");
    return (mb ? std::atoi(mb) : 100) * 1000 * 1000 / kRowBytes;
}

std::string dir()
{
    // The function-local static makes the directory once per process, so the plain and the
    // protected cabinet sit side by side for every benchmark.
    static const std::string d = [] {
        char tmpl[] = "/tmp/kestrum-bench-vfs-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return d;
}

std::string pathFor(int mode)
{
    return dir() + (mode ? "/protected.cbt" : "/plain.cbt");
}

// sqlite3_exec runs every statement in the string, so "COMMIT; BEGIN" ends one transaction and
// opens the next; any failure becomes a runtime_error carrying SQLite's message.
void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// An empty cabinet of the mode: plain, or protected with the interactive key cost (the key is
// derived once per open; its cost is not what this measures).
void createEmpty(int mode)
{
    const std::string path = pathFor(mode);
    // No log or journal file from an earlier run is left beside the new cabinet.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((path + suffix).c_str());
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, txt TEXT)");
    sqlite3_close(db);
    // The protected cabinet starts as the same plain file, which is then rewritten with protection
    // set and kPassword.
    if (mode) {
        RewriteTarget target;
        target.protection = RewriteTarget::Protection::Set;
        target.newPassword = kPassword;
        target.kdf = KdfParams::interactive();
        rewriteCabinet(path, std::nullopt, target);
    }
}

sqlite3 *openMode(int mode)
{
    // The password is passed only for mode 1; every open also switches to WAL, which BM_Insert's
    // checkpoint relies on.
    sqlite3 *db = openCabinet(pathFor(mode), mode ? std::optional<std::string>(kPassword) : std::nullopt);
    exec(db, "PRAGMA journal_mode=WAL");
    return db;
}

void fill(sqlite3 *db, int rows)
{
    // The fixed seed gives the same text on every build, so the plain and the protected cabinet
    // hold identical rows.
    std::mt19937 rng(42);
    std::string text(kRowBytes, 'x');
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(id, txt) VALUES(?1, ?2)", -1, &st, nullptr);
    exec(db, "BEGIN");
    for (int i = 1; i <= rows; ++i) {
        for (char &c : text)
            c = char('a' + rng() % 26);
        sqlite3_bind_int(st, 1, i);
        // SQLITE_STATIC holds because the buffer is rewritten only after the row has been stepped
        // and reset.
        sqlite3_bind_text(st, 2, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
        // Committing every 5,000 rows splits 100,000 rows into 20 transactions; the final COMMIT
        // closes the last BEGIN, even an empty one.
        if (i % 5000 == 0)
            exec(db, "COMMIT; BEGIN");
    }
    exec(db, "COMMIT");
    sqlite3_finalize(st);
}

// Indexed by mode, so modes stay 0 or 1; set once a full cabinet exists at pathFor(mode) in this
// process.
bool g_built[2] = {false, false};

void ensureBuilt(int mode)
{
    if (g_built[mode])
        return;
    createEmpty(mode);
    sqlite3 *db = openMode(mode);
    fill(db, rowCount());
    sqlite3_close(db);
    g_built[mode] = true;
}

void BM_Insert(benchmark::State &state)
{
    const int mode = int(state.range(0));
    for (auto _ : state) {
        // Creating and opening, which derives the key when protected, stay outside the timed part.
        state.PauseTiming();
        createEmpty(mode);
        sqlite3 *db = openMode(mode);
        state.ResumeTiming();
        fill(db, rowCount());
        // The checkpoint moves the WAL into the cabinet file, so the time includes writing the
        // pages there.
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    // The cabinet just filled is reused by the later benchmarks instead of being built again.
    g_built[mode] = true;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * rowCount() * kRowBytes);
}

void BM_Scan(benchmark::State &state)
{
    const int mode = int(state.range(0));
    ensureBuilt(mode);
    // One open serves all iterations, so the key derivation is not timed.
    sqlite3 *db = openMode(mode);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sum(length(txt)) FROM t", -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * rowCount() * kRowBytes);
}

void BM_Lookup(benchmark::State &state)
{
    const int mode = int(state.range(0));
    ensureBuilt(mode);
    sqlite3 *db = openMode(mode);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT length(txt) FROM t WHERE id=?1", -1, &st, nullptr);
    std::mt19937 rng(7);
    for (auto _ : state) {
        // Ids fall in 1..rowCount, matching the ids fill inserted.
        sqlite3_bind_int(st, 1, int(rng() % unsigned(rowCount())) + 1);
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_Update(benchmark::State &state)
{
    const int mode = int(state.range(0));
    ensureBuilt(mode);
    sqlite3 *db = openMode(mode);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE t SET txt = upper(txt) WHERE id=?1", -1, &st, nullptr);
    std::mt19937 rng(9);
    for (auto _ : state) {
        // One transaction of 100 updates: the unit of work of a capture or an import.
        exec(db, "BEGIN");
        for (int i = 0; i < 100; ++i) {
            sqlite3_bind_int(st, 1, int(rng() % unsigned(rowCount())) + 1);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        exec(db, "COMMIT");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 100);
}

} // namespace

// Insert runs first and builds each cabinet once; with a filter that skips it, ensureBuilt builds
// them.
BENCHMARK(BM_Insert)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
