// The full-text index on the benchmark cabinet: how long building it takes and how large it is
// beside the text it indexes; a three-word content search (the standard search for a phrase of
// three words, the search window's standard search for its words, and the advanced search with
// three include words) with the index and by the scan, beside "rg -F -i -c" over the same bytes;
// and the list of a folder of every document.
//
//   bench_search_index [--docs N] [--resources N] [--doc-bytes N] [--dir DIR] [--rebuild]
//                      [--indexed PATH] [--index-only] [--repeat N]
//
// The plain cabinet is the one bench_search builds (kept in DIR); the indexed copy is made
// beside it once, or at PATH (to measure a build of the index without touching the shared copy).
// --index-only runs the searches by the index and nothing else. Every figure, wall and CPU,
// follows a first run that warms the caches: the mean of N runs with --repeat N, else one.
#include "SearchBenchCabinet.h"
#include "search/ISSEARCH.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/StandardSearch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <sys/resource.h>

using namespace kestrum;
using namespace kestrum::bench;

namespace {

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs of each figure after the first (--repeat): the mean of them is printed.
int g_repeat = 1;

// Runs BODY once to warm the caches, then g_repeat times, and prints the mean of the latter:
// what a user sees once the pages are cached.
void timed(QTextStream &out, const QString &what, const std::function<QString()> &body, int who = RUSAGE_SELF)
{
    QString result = body();
    QElapsedTimer t;
    t.start();
    const double before = cpuSeconds(who);
    for (int run = 0; run < g_repeat; ++run)
        result = body();
    const double ms = double(t.elapsed()) / g_repeat;
    const double cpu = (cpuSeconds(who) - before) / g_repeat;
    out << what.leftJustified(46) << QStringLiteral("%1 ms wall, %2 s CPU, %3\n").arg(ms, 6, 'f', 0).arg(cpu, 0, 'f', 3).arg(result);
    out.flush();
}

// Three words in a row from the middle of the flat file: a phrase some document holds.
QString phraseFrom(const QString &flat)
{
    QFile f(flat);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(f.size() / 2);
    f.readLine();
    const QList<QByteArray> words = f.readLine().simplified().split(' ');
    return QString::fromLatin1(words.mid(2, 3).join(' '));
}

QString standardSearch(Connection &c, const QString &text)
{
    TDocListModel list;
    TKSSearch search(c, text, list);
    search.runWithContent();
    return QStringLiteral("%1 found, %2 MB read").arg(list.count()).arg(search.bytesScanned() / 1048576);
}

QString advancedSearch(Connection &c, const QString &words)
{
    TISSEARCH engine(c);
    TSearchForm form;
    form.advWords = words;
    form.scope = TSearchForm::AllFields;
    engine.runNewSearch(1, form);
    return QStringLiteral("%1 found").arg(engine.results().size());
}

// The search window's standard search with content: the words of TEXT, each anywhere.
QString windowSearch(Connection &c, const QString &text)
{
    TISSEARCH engine(c);
    TSearchForm form;
    form.stdWords = text;
    form.stdContent = true;
    engine.runNewSearch(0, form);
    return QStringLiteral("%1 found").arg(engine.results().size());
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options o;
    QString indexedPath;
    QStringList args = app.arguments().mid(1);
    const bool indexOnly = args.removeAll(QStringLiteral("--index-only")) > 0;
    if (!parseBenchOptions(args, o, [&](const QString &name, const QString &value) {
            if (name == QStringLiteral("--repeat"))
                g_repeat = std::max(1, value.toInt());
            else if (name == QStringLiteral("--indexed"))
                indexedPath = value;
            else
                return false;
            return true;
        }))
        return 2;
    Paths::setHome(o.dir + QStringLiteral("/home"));
    QTextStream out(stdout);
    const BenchFiles files = ensureBenchCabinet(o, out);
    if (indexedPath.isEmpty())
        indexedPath = files.indexed;
    const qint64 textBytes = QFileInfo(files.flat).size();

    // A copy indexed by a build of another index layout is made again.
    const bool current = QFile::exists(indexedPath) && [&] {
        Connection c;
        c.open(indexedPath);
        return FullTextIndex::searchable(c);
    }();
    if (o.rebuild || !current) {
        QFile::remove(indexedPath);
        QFile::copy(files.cabinet, indexedPath);
        Connection c;
        c.open(indexedPath);
        const qint64 before = fileSize(indexedPath);
        QElapsedTimer t;
        t.start();
        const double cpu = cpuSeconds(RUSAGE_SELF);
        FullTextIndex::install(c);
        FullTextIndex::build(c);
        c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        out << QStringLiteral("index built in %1 s wall, %2 s CPU; cabinet %3 MB -> %4 MB\n")
                   .arg(t.elapsed() / 1000.0, 0, 'f', 1).arg(cpuSeconds(RUSAGE_SELF) - cpu, 0, 'f', 1)
                   .arg(before / 1048576).arg(fileSize(indexedPath) / 1048576);
    }
    Connection indexed;
    indexed.open(indexedPath);
    Connection plain;
    plain.open(files.cabinet);
    {
        // The index's own pages (FTS5's shadow tables) and the compressed copy of the texts.
        auto pages = [&](const QString &pattern) {
            Statement st(indexed, QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name LIKE ?1"));
            st.bind(1, pattern);
            return st.step() ? st.int64Value(0) : 0;
        };
        const qint64 indexBytes = pages(QStringLiteral("TFtsText%"));
        const qint64 copyBytes = pages(QStringLiteral("TFtsCopy%"));
        out << QStringLiteral("text %1 MB, full-text index %2 MB + copy %3 MB (%4 x the text)\n")
                   .arg(textBytes / 1048576).arg(indexBytes / 1048576).arg(copyBytes / 1048576)
                   .arg(double(indexBytes + copyBytes) / double(textBytes), 0, 'f', 2);
    }
    const QString phrase = phraseFrom(files.flat);
    const QString words = QString::fromLatin1(IncludeA + ' ' + IncludeB + ' ') + phrase.section(u' ', 0, 0);
    if (indexOnly) {
        timed(out, QStringLiteral("standard search, phrase, index"), [&] { return standardSearch(indexed, phrase); });
        timed(out, QStringLiteral("window's standard search, phrase, index"), [&] { return windowSearch(indexed, phrase); });
        timed(out, QStringLiteral("advanced search, three words, index"), [&] { return advancedSearch(indexed, words); });
        return 0;
    }
    {
        QProcess cat;   // both contenders start from a warm page cache
        cat.start(QStringLiteral("cat"), {files.flat, files.cabinet, indexedPath});
        cat.setStandardOutputFile(QProcess::nullDevice());
        cat.waitForFinished(-1);
    }
    out << "phrase \"" << phrase << "\", words \"" << words << "\"\n";
    timed(out, QStringLiteral("standard search, phrase, index"), [&] { return standardSearch(indexed, phrase); });
    timed(out, QStringLiteral("standard search, phrase, scan"), [&] { return standardSearch(plain, phrase); });
    timed(out, QStringLiteral("window's standard search, phrase, index"), [&] { return windowSearch(indexed, phrase); });
    timed(out, QStringLiteral("advanced search, three words, index"), [&] { return advancedSearch(indexed, words); });
    timed(out, QStringLiteral("advanced search, three words, scan"), [&] { return advancedSearch(plain, words); });
    timed(out, QStringLiteral("rg -F -i -c, phrase"), [&] {
        QProcess rg;
        rg.start(QStringLiteral("rg"), {QStringLiteral("-F"), QStringLiteral("-i"), QStringLiteral("-c"), phrase, files.flat});
        if (!rg.waitForFinished(-1) || rg.error() == QProcess::FailedToStart)
            return QStringLiteral("rg is not installed");
        return QString::fromLatin1(rg.readAllStandardOutput()).trimmed() + QStringLiteral(" lines");
    }, RUSAGE_CHILDREN);
    TDocListModel list;
    auto listFolder = [&](Connection &c) {
        DocFunctions::fillList(c, QStringLiteral("where FDirID=?1"), {1}, list);
        return QStringLiteral("%1 rows").arg(list.count());
    };
    timed(out, QStringLiteral("folder list, kept sizes and list index"), [&] { return listFolder(indexed); });
    timed(out, QStringLiteral("folder list, without them"), [&] { return listFolder(plain); });
    return 0;
}
