// The advanced search over a large cabinet: two include words, one exclude word, the content in
// scope (so every text resource is scanned too). Builds the cabinet once (kept between runs),
// writes the same bytes to a flat file, then times the search and "grep -F -i -c" over that file.
//
//   bench_search [--docs N] [--resources N] [--doc-bytes N] [--dir DIR] [--rebuild]
//
// The defaults are the full size: 100,000 documents of about 10 KB (1 GB) and 10,000 text
// resources. The cabinet and the flat file stay in DIR (default /tmp/kestrum-bench-search).
#include "SearchBenchCabinet.h"
#include "search/ISSEARCH.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>
#include <sys/resource.h>

using namespace kestrum;
using namespace kestrum::bench;

namespace {

// CPU seconds (user and system) of this process or of its finished children. The machines these
// run on are shared, so the wall clock alone says more about the neighbours than about the code.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString rate(qint64 bytes, double seconds)
{
    return QString::number(double(bytes) / 1048576.0 / seconds, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parseBenchOptions(app.arguments().mid(1), o, [](const QString &, const QString &) { return false; }))
        return 2;
    Paths::setHome(o.dir + QStringLiteral("/home"));
    QTextStream out(stdout);
    const BenchFiles files = ensureBenchCabinet(o, out);
    const QString cabinet = files.cabinet;
    const QString flat = files.flat;
    const qint64 flatBytes = QFileInfo(flat).size();

    Connection c;
    c.open(cabinet);
    TISSEARCH engine(c);
    int found = 0;
    engine.setOnFound([&](int) { ++found; });
    TSearchForm form;
    form.advWords = QString::fromLatin1(IncludeA + ' ' + IncludeB);
    form.advExcludeWords = QString::fromLatin1(Exclude);
    form.scope = TSearchForm::AllFields;   // title, author, content, note, keyword

    // Reads the flat file once so both contenders start from a warm page cache.
    {
        QProcess cat;
        cat.start(QStringLiteral("cat"), {flat, cabinet});
        cat.setStandardOutputFile(QProcess::nullDevice());
        cat.waitForFinished(-1);
    }
    out << "documents " << o.docs << ", text resources " << o.resources << ", bytes scanned " << flatBytes << "\n";
    for (int run = 1; run <= 2; ++run) {
        found = 0;
        QElapsedTimer t;
        t.start();
        const double cpu = cpuSeconds(RUSAGE_SELF);
        engine.runNewSearch(1, form);
        const qint64 ms = t.elapsed();
        const double cpuUsed = cpuSeconds(RUSAGE_SELF) - cpu;
        out << "search run " << run << ": " << ms << " ms wall (" << rate(flatBytes, double(ms) / 1000.0)
            << " MB/s), " << QString::number(cpuUsed, 'f', 2) << " s CPU (" << rate(flatBytes, cpuUsed)
            << " MB/s), " << found << " found\n";
        out.flush();
    }
    for (int run = 1; run <= 2; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu = cpuSeconds(RUSAGE_CHILDREN);
        QProcess grep;
        grep.start(QStringLiteral("grep"), {QStringLiteral("-F"), QStringLiteral("-i"), QStringLiteral("-c"),
                                            QStringLiteral("-e"), QString::fromLatin1(IncludeA),
                                            QStringLiteral("-e"), QString::fromLatin1(IncludeB),
                                            QStringLiteral("-e"), QString::fromLatin1(Exclude), flat});
        grep.waitForFinished(-1);
        const qint64 ms = t.elapsed();
        const double cpuUsed = cpuSeconds(RUSAGE_CHILDREN) - cpu;
        out << "grep -F -i -c run " << run << ": " << ms << " ms wall (" << rate(flatBytes, double(ms) / 1000.0)
            << " MB/s), " << QString::number(cpuUsed, 'f', 2) << " s CPU (" << rate(flatBytes, cpuUsed)
            << " MB/s), " << QString::fromLatin1(grep.readAllStandardOutput()).trimmed() << " lines\n";
        out.flush();
    }
    return 0;
}
