// Whole-engine figures for the exchange engines: a generated directory tree of text files, HTML
// pages and the pictures they show is imported into a fresh cabinet, the resulting folder is
// exported to disk, exported as a web archive (WARC, in MB/s of output) and copied into another
// cabinet. Each phase runs in a child process of its
// own, so the peak resident memory reported belongs to that phase alone.
//
//   bench_exchange [--files N] [--index] [--keep] [WORKDIR]
//
// With --index both cabinets carry the full-text index, so import and copy index what they write.
#include "GeneratedTree.h"
#include "core/Allocator.h"
#include "core/Paths.h"
#include "exchange/CopyFolderTree.h"
#include "exchange/ExportToDisk.h"
#include "exchange/ImportDirectory.h"
#include "exchange/ImportFormats.h"
#include "exchange/warc/ExportWarc.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/Statement.h"
#include "store/Tallyx.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrum;
using kestrum::bench::generateTree;

namespace {

void copyTemplate(const QString &path)
{
    QFile::remove(path);
    if (!QFile::copy(Paths::programFile(QStringLiteral("template.tcb")), path))
        qFatal("no template.tcb in %s", qPrintable(Paths::programDir()));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Runs WORK in a child process; prints its documents per second and peak memory, and, given the
// file it writes, its output in MB per second.
void phase(const char *name, const std::function<int()> &work, const QString &output = QString())
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        QElapsedTimer clock;
        clock.start();
        const int docs = work();
        const double seconds = clock.nsecsElapsed() / 1e9;
        // CPU time beside the wall clock: on a shared machine the wall clock measures the neighbours.
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        const double cpu = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec)
            + double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
        std::printf("%-8s %6d documents %8.2f s %9.0f documents/s %7.2f s CPU %9.0f documents/CPU s", name, docs,
                    seconds, docs / seconds, cpu, docs / cpu);
        if (!output.isEmpty()) {
            const double mb = QFileInfo(output).size() / 1e6;
            std::printf("   %.1f MB: %.1f MB/s, %.1f MB/CPU s", mb, mb / seconds, mb / cpu);
        }
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    rusage usage{};
    static long before = 0;
    getrusage(RUSAGE_CHILDREN, &usage);
    // ru_maxrss of the children is the largest of them so far; phases grow, so it is this one's.
    std::printf("   peak %6.1f MB%s\n", usage.ru_maxrss / 1024.0, usage.ru_maxrss < before ? " (earlier phase)" : "");
    before = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("phase %s failed", name);
}

} // namespace

int main(int argc, char *argv[])
{
    tuneAllocator();   // as the program sets it
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int files = 10000;
    const qsizetype at = args.indexOf(QStringLiteral("--files"));
    if (at >= 0 && at + 1 < args.size()) {
        files = args.at(at + 1).toInt();
        args.remove(at, 2);
    }
    const bool keep = args.removeAll(QStringLiteral("--keep")) > 0;
    const bool indexed = args.removeAll(QStringLiteral("--index")) > 0;
    QTemporaryDir temp;
    temp.setAutoRemove(!keep);
    const QString work = args.isEmpty() ? temp.path() : args.first();
    QDir().mkpath(work);
    if (qEnvironmentVariableIsEmpty("KESTRUM_PROGRAM_DIR"))
        Paths::setProgramDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kestrum"));

    const QString tree = work + QStringLiteral("/tree");
    const QString cabinet = work + QStringLiteral("/bench.cbt");
    const QString other = work + QStringLiteral("/other.cbt");
    const QString out = work + QStringLiteral("/export");
    QElapsedTimer clock;
    clock.start();
    generateTree(tree, files);
    copyTemplate(cabinet);
    copyTemplate(other);
    for (const QString &path : {cabinet, other}) {
        Connection c;
        c.open(path);
        if (indexed)
            FullTextIndex::install(c);
    }
    std::printf("generated %d files in %.2f s under %s%s\n", files, clock.nsecsElapsed() / 1e9, qPrintable(work),
                indexed ? ", cabinets with the full-text index" : "");

    phase("import", [&] {
        Connection c;
        c.open(cabinet);
        TTallyx ids(c);
        const int done = ImportDirectory(2, c, ids, tree, ImportFormats::extensions(), true).docsDone;
        FullTextIndex::catchUp(c);   // what the last commits left queued, as a closing program does
        return done;
    });
    // The folder the import made below 我的收藏, where export and copy start.
    int imported = 0;
    {
        Connection c;
        c.open(cabinet);
        Statement top(c, QStringLiteral("SELECT min(FDirID) FROM TDirectory WHERE FPDirID = 2"));
        imported = top.step() ? top.intValue(0) : 0;
    }
    phase("export", [&] {
        Connection c;
        c.open(cabinet);
        return ExportFolderToDisk(imported, true, c, out).docsDone;
    });
    const QString archive = work + QStringLiteral("/export.warc.gz");
    phase(
        "warc",
        [&] {
            Connection c;
            c.open(cabinet);
            return ExportFolderToWarc(imported, true, c, archive).docsDone;
        },
        archive);
    phase("copy", [&] {
        Connection source, target;
        source.open(cabinet);
        target.open(other);
        TTallyx ids(target);
        const int done = CopyFolderTree(imported, 2, true, source, target, ids).docsDone;
        FullTextIndex::catchUp(target);
        return done;
    });
    return 0;
}
