// The document list, the standard search with content and folder copies on a large cabinet.
// The cabinet (and the same contents as one plain file for grep) is generated once under
// KESTRUM_BENCH_DIR (default: bench-data/store beside bin/); KESTRUM_BENCH_DOCS sets its size
// (default 100000 documents of 50 KB). The grep figure is printed before the benchmarks run.
#include "core/Global.h"
#include "core/Paths.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/StandardSearch.h"
#include "store/StandardSearchMatcher.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/dmData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>
#include <memory>

using namespace kestrum;

namespace {

// Each body is cut or padded to exactly this many bytes by makeBody, so the cabinet holds docs ×
// 51,200 bytes of content, and the plain file holds the same bytes plus one newline per document.
constexpr int kDocSize = 50 * 1024;
// BM_CopyFolder selects documents with FDocID up to this value. generate numbers documents from 1
// and puts every one in kListFolder, so the selection holds min(10000, docs) documents.
constexpr int kCopyDocs = 10000;
// The folder that generate puts every document into, and that the list, search and copy benchmarks
// read.
constexpr int kListFolder = 2;
// makeBody appends this when index % 1000 == 999, so documents 999, 1999, … hold it. With the
// default 100,000 documents, that makes 100 matches.
const QByteArray kNeedle = QByteArrayLiteral("QuarterlyNeedleMarker");   // in one document of 1000

QString benchDir()
{
    // An unset or empty variable falls back to a directory relative to the executable. Either way
    // the result ends in a slash, so callers append file names directly.
    const QString env = qEnvironmentVariable("KESTRUM_BENCH_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/store/") : env + QLatin1Char('/');
}

int docCount()
{
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so zero and
    // negative values both fall back to 100,000.
    const int n = qEnvironmentVariableIntValue("KESTRUM_BENCH_DOCS");
    return n > 0 ? n : 100000;
}

// Page-like text: words of mixed case, markup and some Chinese, different in every document.
QByteArray makeBody(QRandomGenerator &rng, int index)
{
    // rng.bounded(20) below picks from this table, so adding or removing a word means changing
    // that bound too. No entry contains a newline, which keeps each document on one line of the
    // plain file.
    static const char *const words[] = {"the", "Report", "market", "<p>", "</p>", "SHANGHAI", "data", "新闻",
                                        "class=\"x\"", "Weekly", "analysis", "price", "growth", "<div>", "</div>",
                                        "中国", "index", "value", "http://example.com/a", "notes"};
    QByteArray body = QByteArray("<html><body><h1>Document ") + QByteArray::number(index) + "</h1>";
    body.reserve(kDocSize + 64);
    // Words are added until the body is within 40 bytes of kDocSize. Room is left for the marker
    // and the closing tags, and the resize below settles the exact length.
    while (body.size() < kDocSize - 40) {
        body += words[rng.bounded(20)];
        body += ' ';
    }
    if (index % 1000 == 999)
        body += kNeedle;
    body += "</body></html>";
    // Pads with spaces when short and cuts when long, so every document is exactly kDocSize bytes.
    body.resize(kDocSize, ' ');
    return body;
}

// State the benchmarks share through g_bench. main fills it after the files exist, and every
// benchmark works through dm's connection to the opened cabinet.
struct Bench
{
    QString cabinet;
    QString plain;
    std::unique_ptr<TGlobal> global;
    std::unique_ptr<TdmData> dm;
};

// Set by main before any benchmark is registered. The benchmarks dereference it without a check.
Bench *g_bench = nullptr;

// Replaces any existing cabinet with a fresh copy of the template and inserts docs rows. It writes
// the same bodies to plain under a ".part" name and renames that file only at the end, so an
// interrupted run leaves no plain file and main generates again next time.
void generate(const QString &cabinet, const QString &plain, int docs)
{
    std::printf("generating %d documents of %d bytes in %s ...\n", docs, kDocSize, qPrintable(cabinet));
    std::fflush(stdout);
    QDir().mkpath(QFileInfo(cabinet).path());
    QFile::remove(cabinet);
    QFile::copy(Paths::programFile(QStringLiteral("template.tcb")), cabinet);
    // Makes the copied cabinet readable and writable by its owner, whatever permissions the copy
    // came with, before it is opened for writing.
    QFile::setPermissions(cabinet, QFile::ReadOwner | QFile::WriteOwner);
    QFile out(plain + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(out.fileName()));
    Connection db;
    db.open(cabinet);
    // A fixed seed, so the same document count always gives the same contents.
    QRandomGenerator rng(1207);
    Transaction tx(db);
    Statement st(db, QStringLiteral(
        "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
        "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
        "VALUES (?1, ?2, ?3, '.htm', 'bench', 1, ?4, '', 0, 45000.5, 45000.5, 0, '', 0, 6, 0, '', ?5, '')"));
    for (int i = 1; i <= docs; ++i) {
        const QByteArray body = makeBody(rng, i);
        // One prepared statement serves every row, so it is reset before the next row's values are
        // bound.
        st.reset();
        st.bindAll(i, kListFolder, QStringLiteral("Document %1").arg(i),
                   QStringLiteral("http://example.com/doc/%1.htm").arg(i), body);
        st.exec();
        // One document per line. grep -c counts matching lines, so its count equals the number of
        // documents holding the marker.
        out.write(body);
        out.write("\n");
    }
    tx.commit();
    out.close();
    // QFile::rename fails when the target exists, so any older plain file is removed first.
    QFile::remove(plain);
    out.rename(plain);
}

void BM_FillFolderList(benchmark::State &state)
{
    TDocListModel list;
    // The same list is refilled on each iteration, and the counters after the loop report the rows
    // of the last fill.
    for (auto _ : state) {
        DocFunctions::fillList(g_bench->dm->connection(), QStringLiteral("WHERE FDirID=?1"), {kListFolder}, list);
        benchmark::DoNotOptimize(list.count());
    }
    state.counters["rows"] = list.count();
    state.SetItemsProcessed(state.iterations() * list.count());
}

void BM_StandardSearchWithContent(benchmark::State &state)
{
    TDocListModel list;
    qint64 bytes = 0;
    for (auto _ : state) {
        // The marker is lower-cased as grep's pattern is, so both measure the same
        // case-insensitive search. "found" reports the last run, and bytes add up over all runs.
        TKSSearch search(g_bench->dm->connection(), QString::fromLatin1(kNeedle).toLower(), list);
        search.runWithContent();
        bytes += search.bytesScanned();
    }
    state.counters["found"] = list.count();
    state.SetBytesProcessed(bytes);
}

// The byte matcher alone, on documents already in memory: what the search costs beyond reading.
void BM_FoldedMatcher(benchmark::State &state)
{
    // 64 bodies of 50 KB each (about 3.2 MB) are generated before the loop, so only matching is
    // timed. The fixed seed keeps them the same between runs.
    QRandomGenerator rng(7);
    std::vector<QByteArray> bodies;
    for (int i = 0; i < 64; ++i)
        bodies.push_back(makeBody(rng, i));
    const TFoldedMatcher matcher(QString::fromLatin1(kNeedle));
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QByteArray &b : bodies) {
            benchmark::DoNotOptimize(matcher.contains(b));
            bytes += b.size();
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_CopyFolder(benchmark::State &state)
{
    Connection &db = g_bench->dm->connection();
    TDocListModel list;
    // The first 10,000 documents of the listed folder, all selected, as the user copies them.
    DocFunctions::fillList(db, QStringLiteral("WHERE FDirID=?1 AND FDocID<=?2"), {kListFolder, kCopyDocs}, list);
    QList<int> selected;
    for (int i = 0; i < list.count(); ++i)
        selected.append(list.docIdAt(i));
    const int target = 2000000;   // a folder id used by nothing else
    for (auto _ : state) {
        DocFunctions::copyDocuments(db, selected, target);
        // Cleanup is untimed. TDep rows are deleted first because their subquery finds the copies
        // through TDoc; deleting TDoc first would leave that subquery empty.
        state.PauseTiming();
        Statement(db, QStringLiteral("DELETE FROM TDep WHERE FDocID IN (SELECT FDocID FROM TDoc WHERE FDirID=?1)")).bindAll(target).exec();
        Statement(db, QStringLiteral("DELETE FROM TDoc WHERE FDirID=?1")).bindAll(target).exec();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * list.count());
}

void runGrep(const QString &plain)
{
    QFile warm(plain);   // read once so grep, like the cabinet, works from the page cache
    if (warm.open(QIODevice::ReadOnly))
        while (!warm.read(1 << 20).isEmpty()) {}
    const qint64 size = QFileInfo(plain).size();
    // grep runs twice, and each run is printed on its own line.
    for (int run = 0; run < 2; ++run) {
        rusage before{};
        // RUSAGE_CHILDREN covers only children that have ended and been waited for, so the
        // difference across waitForFinished is this grep's CPU time.
        getrusage(RUSAGE_CHILDREN, &before);
        QElapsedTimer t;
        t.start();
        QProcess grep;
        grep.start(QStringLiteral("grep"), {QStringLiteral("-F"), QStringLiteral("-i"), QStringLiteral("-c"),
                                            QString::fromLatin1(kNeedle).toLower(), plain});
        grep.waitForFinished(-1);
        // For example, 100,000 documents give 100,000 × 51,201 = 5,120,100,000 bytes, about 5,120
        // MB. At 2 s wall that prints 2,560 MB/s.
        const double seconds = t.nsecsElapsed() / 1e9;
        rusage after{};
        getrusage(RUSAGE_CHILDREN, &after);
        const auto secs = [](const timeval &v) { return v.tv_sec + v.tv_usec / 1e6; };
        const double cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
        std::printf("grep -F -i -c: %s matching lines, %.0f MB: wall %.3f s = %.0f MB/s, cpu %.3f s = %.0f MB/s\n",
                    grep.readAllStandardOutput().trimmed().constData(), size / 1e6, seconds, size / 1e6 / seconds,
                    cpu, size / 1e6 / cpu);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Home must be set before TGlobal below loads home/Kestrum.ini.
    Paths::setHome(benchDir() + QStringLiteral("home"));
    const int docs = docCount();
    Bench bench;
    // The document count is part of the file names, so cabinets of different sizes live side by
    // side.
    bench.cabinet = benchDir() + QStringLiteral("docs-%1.cbt").arg(docs);
    bench.plain = benchDir() + QStringLiteral("docs-%1.txt").arg(docs);
    if (!QFile::exists(bench.cabinet) || !QFile::exists(bench.plain))
        generate(bench.cabinet, bench.plain, docs);
    bench.global = std::make_unique<TGlobal>(benchDir() + QStringLiteral("home/Kestrum.ini"));
    bench.dm = std::make_unique<TdmData>();
    bench.dm->openCabinet(bench.cabinet, false);
    g_bench = &bench;

    // Runs before the benchmarks are registered, so grep's figures come first in the output.
    runGrep(bench.plain);
    benchmark::RegisterBenchmark("FoldedMatcher", BM_FoldedMatcher);
    benchmark::RegisterBenchmark("FillFolderList", BM_FillFolderList)->Unit(benchmark::kMillisecond);
    // A fixed two iterations, because each one reads the whole cabinet: about 5 GB at the default
    // size.
    benchmark::RegisterBenchmark("StandardSearchWithContent", BM_StandardSearchWithContent)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("CopyFolder10000", BM_CopyFolder)->Unit(benchmark::kMillisecond)->Iterations(2);
    // Parses Google Benchmark's own --benchmark_* flags from argv, after the registrations above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
