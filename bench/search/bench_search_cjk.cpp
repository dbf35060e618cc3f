// Content searches for Chinese words through the full-text index, on a cabinet of Chinese pages
// built from the text of Debian's manpages-zh (chinese_corpus.sh), beside "rg -F -c" over the
// same bytes: how long building the index takes and how large it is beside the text; the
// standard search (kestrum-cli find --content) for random words of one to four characters taken
// from the text (median, 95th percentile, slowest); the rarest and the commonest word of each
// length, and "rg -F -c" for each; two-letter Latin words and words of letters or digits beside
// Chinese; the search window's standard search of three words each anywhere, with the share of
// candidates the index answered for without reading them. An index build stopped half-way goes
// on at the next start.
//
//   bench_search_cjk [--docs N] [--page-bytes N] [--dir DIR] [--corpus FILE] [--rebuild] [--repeat N]
//                    [--words N]
//
// The cabinet (DIR/cjk.cbt, indexed) and the flat file (DIR/cjk.html, every page's bytes one
// after another) are built once and reused; --rebuild makes them again.
#include "core/Helpers.h"
#include "core/Paths.h"
#include "search/ISSEARCH.h"
#include "store/Connection.h"
#include "store/DocListModel.h"
#include "store/StandardSearch.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/fulltext/TrigramTokens.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace kestrum;

namespace {

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Options
{
    int docs = 100000;
    int pageBytes = 10240;
    int words = 100;
    int repeat = 3;
    QString dir = QStringLiteral("/tmp/kestrum-bench-cjk");
    QString corpus;
    bool rebuild = false;
};

QStringList readCorpus(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no corpus at %s: run bench/search/chinese_corpus.sh first\n", qPrintable(path));
        std::exit(1);
    }
    QStringList lines;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Pages of short runs of corpus lines from random places, each line a paragraph.
void build(const Options &o, const QStringList &corpus, const QString &cabinet, const QString &flat, QTextStream &out)
{
    QFile::remove(cabinet);
    QFile::remove(cabinet + QStringLiteral("-wal"));
    if (!QFile::copy(Paths::programFile(QStringLiteral("template.tcb")), cabinet)) {
        std::fprintf(stderr, "cannot copy the template from %s\n", qPrintable(Paths::programDir()));
        std::exit(1);
    }
    QFile::setPermissions(cabinet, QFile::ReadOwner | QFile::WriteOwner);
    QFile file(flat);
    if (!file.open(QIODevice::WriteOnly))
        std::exit(1);
    Connection c;
    c.open(cabinet);
    QRandomGenerator rng(20261214);
    const double now = toOleDate(QDateTime::currentDateTime());
    QElapsedTimer t;
    t.start();
    for (int first = 1; first <= o.docs; first += 1000) {
        Transaction tx(c);
        Statement doc(c, QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName, FFormat, FCreateTime, FModifyTime, "
                                        "FState, FContent) values (?1, 1, ?2, 1, ?3, ?3, 6, ?4)"));
        for (int id = first; id < first + 1000 && id <= o.docs; ++id) {
            auto line = qsizetype(rng.bounded(quint32(corpus.size())));
            const QString title = corpus.at(line).left(40);
            QByteArray page = "<html><head><meta charset=\"utf-8\"><title>" + title.toHtmlEscaped().toUtf8()
                + "</title></head><body>\n";
            // Runs of one to eight lines from places of their own: a hundred thousand pages of
            // a few megabytes of text are then not a few thousand pages over and over.
            for (int run = int(rng.bounded(1, 9)); page.size() < o.pageBytes; --run) {
                if (run == 0) {
                    run = int(rng.bounded(1, 9));
                    line = qsizetype(rng.bounded(quint32(corpus.size())));
                }
                page += "<p>" + corpus.at(line).toHtmlEscaped().toUtf8() + "</p>\n";
                line = (line + 1) % corpus.size();
            }
            page += "</body></html>\n";
            doc.reset();
            doc.bindAll(id, title, now, page);
            doc.exec();
            file.write(page);
        }
        tx.commit();
    }
    out << QStringLiteral("%1 pages stored in %2 s\n").arg(o.docs).arg(t.elapsed() / 1000.0, 0, 'f', 1);
    out.flush();
    t.restart();
    const double cpu = cpuSeconds(RUSAGE_SELF);
    FullTextIndex::install(c);
    FullTextIndex::build(c);
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    out << QStringLiteral("index built in %1 s wall, %2 s CPU\n").arg(t.elapsed() / 1000.0, 0, 'f', 1).arg(cpuSeconds(RUSAGE_SELF) - cpu, 0, 'f', 1);
}

// Words of N Han characters in a row, from random places of the corpus.
QStringList randomWords(const QStringList &corpus, int n, int count, QRandomGenerator &rng)
{
    QStringList words;
    while (words.size() < count) {
        const QString &line = corpus.at(qsizetype(rng.bounded(quint32(corpus.size()))));
        if (line.size() < n)
            continue;
        const auto at = qsizetype(rng.bounded(quint32(line.size() - n + 1)));
        const QString w = line.mid(at, n);
        if (std::all_of(w.begin(), w.end(), [](QChar c) { return c.script() == QChar::Script_Han; }))
            words << w;
    }
    return words;
}

struct Run
{
    double ms = 0;
    int found = 0;
    int decided = 0;
    qint64 bytes = 0;
};

Run standardSearch(Connection &c, const QString &word)
{
    QElapsedTimer t;
    t.start();
    TDocListModel list;
    TKSSearch search(c, word, list);
    search.runWithContent();
    return {double(t.nsecsElapsed()) / 1e6, list.count(), search.decidedByIndex(), search.bytesScanned()};
}

QString rgCount(const QString &word, const QString &flat, double *ms)
{
    QElapsedTimer t;
    t.start();
    QProcess rg;
    rg.start(QStringLiteral("rg"), {QStringLiteral("-F"), QStringLiteral("-c"), word, flat});
    if (!rg.waitForFinished(-1) || rg.error() == QProcess::FailedToStart)
        return QStringLiteral("rg is not installed");
    *ms = double(t.nsecsElapsed()) / 1e6;
    return QString::fromLatin1(rg.readAllStandardOutput()).trimmed();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        if (a == QStringLiteral("--docs")) { o.docs = v.toInt(); ++i; }
        else if (a == QStringLiteral("--page-bytes")) { o.pageBytes = std::max(256, v.toInt()); ++i; }
        else if (a == QStringLiteral("--dir")) { o.dir = v; ++i; }
        else if (a == QStringLiteral("--corpus")) { o.corpus = v; ++i; }
        else if (a == QStringLiteral("--repeat")) { o.repeat = std::max(1, v.toInt()); ++i; }
        else if (a == QStringLiteral("--words")) { o.words = std::max(1, v.toInt()); ++i; }
        else if (a == QStringLiteral("--rebuild")) { o.rebuild = true; }
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
            return 2;
        }
    }
    if (o.corpus.isEmpty())
        o.corpus = o.dir + QStringLiteral("/corpus.txt");
    Paths::setHome(o.dir + QStringLiteral("/home"));
    QTextStream out(stdout);
    const QStringList corpus = readCorpus(o.corpus);
    const QString cabinet = o.dir + QStringLiteral("/cjk.cbt");
    const QString flat = o.dir + QStringLiteral("/cjk.html");
    // An index build stopped half-way goes on where it stopped.
    const bool current = !o.rebuild && QFile::exists(cabinet) && QFile::exists(flat) && [&] {
        Connection c;
        c.open(cabinet);
        Statement st(c, QStringLiteral("SELECT count(*) FROM TDoc"));
        if (!st.step() || st.intValue(0) != o.docs || !FullTextIndex::exists(c))
            return false;
        st.reset();
        if (FullTextIndex::pendingCount(c) > 0) {
            QElapsedTimer t;
            t.start();
            const double cpu = cpuSeconds(RUSAGE_SELF);
            FullTextIndex::build(c);
            c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            out << QStringLiteral("index build resumed: %1 s wall, %2 s CPU\n").arg(t.elapsed() / 1000.0, 0, 'f', 1)
                       .arg(cpuSeconds(RUSAGE_SELF) - cpu, 0, 'f', 1);
            out.flush();
        }
        return FullTextIndex::searchable(c) && FullTextIndex::pendingCount(c) == 0;
    }();
    if (!current)
        build(o, corpus, cabinet, flat, out);
    Connection c;
    c.open(cabinet);
    const qint64 textBytes = QFileInfo(flat).size();
    {
        auto pages = [&](const QString &pattern) {
            Statement st(c, QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name LIKE ?1"));
            st.bind(1, pattern);
            return st.step() ? st.int64Value(0) : 0;
        };
        const qint64 indexBytes = pages(QStringLiteral("TFtsText%"));
        const qint64 copyBytes = pages(QStringLiteral("TFtsCopy%"));
        out << QStringLiteral("%1 pages, %2 MB of pages; full-text index %3 MB (%4 x), copy of the texts %5 MB\n")
                   .arg(o.docs).arg(textBytes / 1048576).arg(indexBytes / 1048576)
                   .arg(double(indexBytes) / double(textBytes), 0, 'f', 2).arg(copyBytes / 1048576);
    }
    {
        QProcess cat;   // both contenders start from a warm page cache
        cat.setStandardOutputFile(QProcess::nullDevice());
        cat.start(QStringLiteral("cat"), {flat, cabinet});
        cat.waitForFinished(-1);
    }
    standardSearch(c, QStringLiteral("的"));   // warms the connection

    QRandomGenerator rng(7);
    QStringList sideBySide;   // the rarest word found at all and the commonest, of each length
    QString commonTwo;
    out << QStringLiteral("standard search, %1 random words of each length (ms: median, p95, slowest; found: median, most)\n").arg(o.words);
    for (int n = 1; n <= 4; ++n) {
        const QStringList words = randomWords(corpus, n, o.words, rng);
        std::vector<double> ms;
        std::vector<double> found;
        const double cpu = cpuSeconds(RUSAGE_SELF);
        qsizetype rare = -1;
        qsizetype common = 0;
        for (const QString &w : words) {
            const Run r = standardSearch(c, w);
            const auto i = qsizetype(ms.size());
            if (r.found > 0 && (rare < 0 || r.found < found[size_t(rare)]))
                rare = i;
            if (i > 0 && r.found > found[size_t(common)])
                common = i;
            ms.push_back(r.ms);
            found.push_back(r.found);
        }
        sideBySide << words.value(rare) << words.value(common);
        if (n == 2)
            commonTwo = words.value(common);
        out << QStringLiteral("  %1 character(s): %2 / %3 / %4 ms, CPU %5 ms a word; found %6 / %7\n")
                   .arg(n).arg(percentile(ms, 0.5), 0, 'f', 1).arg(percentile(ms, 0.95), 0, 'f', 1)
                   .arg(percentile(ms, 1.0), 0, 'f', 1).arg((cpuSeconds(RUSAGE_SELF) - cpu) * 1000 / words.size(), 0, 'f', 1)
                   .arg(percentile(found, 0.5), 0, 'f', 0).arg(percentile(found, 1.0), 0, 'f', 0);
        out.flush();
    }
    // Those words against rg, and two common ones of every text.
    sideBySide << QStringLiteral("的") << QStringLiteral("文件");
    for (const QString &w : std::as_const(sideBySide)) {
        std::vector<double> ms;
        Run r;
        const double cpu = cpuSeconds(RUSAGE_SELF);
        for (int i = 0; i < o.repeat; ++i) {
            r = standardSearch(c, w);
            ms.push_back(r.ms);
        }
        const double cpuMs = (cpuSeconds(RUSAGE_SELF) - cpu) * 1000 / o.repeat;
        double rgMs = 0;
        std::vector<double> rgTimes;
        QString rgFound;
        for (int i = 0; i < o.repeat; ++i) {
            rgFound = rgCount(w, flat, &rgMs);
            rgTimes.push_back(rgMs);
        }
        out << QStringLiteral("  \"%1\": %2 found, %3 decided by the index alone, %4 ms (best of %5), CPU %6 ms a run; "
                              "rg -F -c: %7 lines, %8 ms\n")
                   .arg(w).arg(r.found).arg(r.decided).arg(percentile(ms, 0), 0, 'f', 1).arg(o.repeat).arg(cpuMs, 0, 'f', 1)
                   .arg(rgFound)
                   .arg(percentile(rgTimes, 0), 0, 'f', 1);
        out.flush();
    }
    // Two-letter Latin words (scanned: the index has no piece shorter than three characters but
    // for CJK runs) and words of Latin letters or digits beside Chinese.
    for (const QString &w : {QStringLiteral("ls"), QStringLiteral("cd"), QStringLiteral("C语言"), QStringLiteral("gcc"),
                             QStringLiteral("Qt6")}) {
        std::vector<double> ms;
        Run r;
        const double cpu = cpuSeconds(RUSAGE_SELF);
        for (int i = 0; i < o.repeat; ++i) {
            r = standardSearch(c, w);
            ms.push_back(r.ms);
        }
        const double cpuMs = (cpuSeconds(RUSAGE_SELF) - cpu) * 1000 / o.repeat;
        double rgMs = 0;
        std::vector<double> rgTimes;
        for (int i = 0; i < o.repeat; ++i) {
            rgCount(w, flat, &rgMs);
            rgTimes.push_back(rgMs);
        }
        out << QStringLiteral("  \"%1\": %2 found, %3 decided by the index alone, %4 MB of text read, %5 ms (best of %6), "
                              "CPU %7 ms a run; rg -F -c: %8 ms\n")
                   .arg(w).arg(r.found).arg(r.decided).arg(double(r.bytes) / 1048576, 0, 'f', 1)
                   .arg(percentile(ms, 0), 0, 'f', 1).arg(o.repeat).arg(cpuMs, 0, 'f', 1)
                   .arg(percentile(rgTimes, 0), 0, 'f', 1);
        out.flush();
    }
    // The search window's standard search: three words each anywhere.
    const QString three = commonTwo + u' ' + QStringLiteral("文件") + u' ' + QStringLiteral("的");
    for (int i = 0; i < o.repeat; ++i) {
        TISSEARCH engine(c);
        TSearchForm form;
        form.stdWords = three;
        form.stdContent = true;
        QElapsedTimer t;
        t.start();
        const double cpu = cpuSeconds(RUSAGE_SELF);
        engine.runNewSearch(0, form);
        out << QStringLiteral("window's standard search \"%1\": %2 found in %3 ms (CPU %4 ms); %5 of %6 candidates "
                              "answered by the index unread\n")
                   .arg(three).arg(engine.results().size()).arg(double(t.nsecsElapsed()) / 1e6, 0, 'f', 1)
                   .arg((cpuSeconds(RUSAGE_SELF) - cpu) * 1000, 0, 'f', 1)
                   .arg(engine.progress().contentDecided).arg(engine.progress().documentsLooked);
    }
    return 0;
}
