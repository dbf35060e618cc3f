// The advanced search over a large cabinet: two include words, one exclude word, the content in
// scope (so every text resource is scanned too). Builds the cabinet once (kept between runs),
// writes the same bytes to a flat file, then times the search and "grep -F -i -c" over that file.
//
//   bench_search [--docs N] [--resources N] [--doc-bytes N] [--dir DIR] [--rebuild]
//
// The defaults are the full size: 100,000 documents of about 10 KB (1 GB) and 10,000 text
// resources. The cabinet and the flat file stay in DIR (default /tmp/kestrum-bench-search).
#include "core/Helpers.h"
#include "core/Paths.h"
#include "search/ISSEARCH.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Transaction.h"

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

namespace {

struct Options
{
    int docs = 100000;
    int resources = 10000;
    int docBytes = 10240;
    int resourceBytes = 4096;
    QString dir = QStringLiteral("/tmp/kestrum-bench-search");
    bool rebuild = false;
};

// The words sought. Each appears in a known share of the text: the search has real work to do
// and real results to report.
const QByteArray IncludeA = "Kestrel";
const QByteArray IncludeB = "harbour";
const QByteArray Exclude = "zeppelin";

QByteArray vocabularyWord(QRandomGenerator &rng)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray w;
    const int n = 3 + int(rng.bounded(8));
    for (int i = 0; i < n; ++i)
        w += letters[rng.bounded(52)];
    return w;
}

QByteArray text(QRandomGenerator &rng, const std::vector<QByteArray> &vocab, int bytes)
{
    QByteArray out;
    out.reserve(bytes + 64);
    int line = 0;
    while (out.size() < bytes) {
        const quint32 roll = rng.bounded(10000);
        // Per word: about 1 in 1500 is an include word, 1 in 6000 the exclude word.
        const QByteArray &w = roll < 4 ? IncludeA : roll < 7 ? IncludeB : roll < 9 && roll >= 8 ? Exclude
                                                                       : vocab[rng.bounded(quint32(vocab.size()))];
        out += w;
        line += int(w.size()) + 1;
        if (line > 80) {
            out += '\n';
            line = 0;
        } else {
            out += ' ';
        }
    }
    return out;
}

void build(const Options &o, const QString &cabinet, const QString &flat)
{
    QFile::remove(cabinet);
    if (!QFile::copy(Paths::programFile(QStringLiteral("template.tcb")), cabinet)) {
        std::fprintf(stderr, "cannot copy the template from %s\n", qPrintable(Paths::programDir()));
        std::exit(1);
    }
    QFile::setPermissions(cabinet, QFile::ReadOwner | QFile::WriteOwner);
    QFile out(flat);
    if (!out.open(QIODevice::WriteOnly))
        std::exit(1);
    Connection c;
    c.open(cabinet);
    QRandomGenerator rng(20261213);
    std::vector<QByteArray> vocab;
    for (int i = 0; i < 5000; ++i)
        vocab.push_back(vocabularyWord(rng));
    Transaction tx(c);
    Statement doc(c, QStringLiteral(
        "insert into TDoc (FDocID, FDirID, FDocName, FAuthor, FFormat, FKeyword, FCreateTime, FModifyTime, "
        "FState, FContent, FPostil) values (?1, 1, ?2, ?3, 1, ?4, ?5, ?5, 6, ?6, ?7)"));
    const double now = toOleDate(QDateTime::currentDateTime());
    for (int id = 1; id <= o.docs; ++id) {
        const QByteArray title = text(rng, vocab, 40).trimmed();
        const QByteArray author = vocab[rng.bounded(quint32(vocab.size()))];
        const QByteArray keyword = text(rng, vocab, 20).trimmed();
        const QByteArray content = text(rng, vocab, o.docBytes);
        const QByteArray note = id % 10 == 0 ? text(rng, vocab, 60).trimmed() : QByteArray();
        doc.reset();
        doc.bindAll(id, QString::fromLatin1(title), QString::fromLatin1(author), QString::fromLatin1(keyword), now,
                    content, QString::fromLatin1(note));
        doc.exec();
        out.write(title + '\n' + author + '\n' + keyword + '\n' + content + '\n' + note + '\n');
    }
    Statement res(c, QStringLiteral("insert into TRes (FResID, FResType, FFrom, FRes) values (?1, 0, ?2, ?3)"));
    Statement dep(c, QStringLiteral("insert into TDep (FDocID, FResID, FResName) values (?1, ?2, ?3)"));
    for (int id = 1; id <= o.resources; ++id) {
        const QByteArray body = text(rng, vocab, o.resourceBytes);
        res.reset();
        res.bindAll(id, QStringLiteral("http://example.com/frame%1.htm").arg(id), body);
        res.exec();
        out.write(body + '\n');
        for (int k = 0; k < 2; ++k) {
            dep.reset();
            dep.bindAll(1 + int(rng.bounded(quint32(o.docs))), id, QStringLiteral("frame%1.htm").arg(id));
            dep.exec();
        }
    }
    tx.commit();
}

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
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        if (a == QStringLiteral("--docs")) { o.docs = v.toInt(); ++i; }
        else if (a == QStringLiteral("--resources")) { o.resources = v.toInt(); ++i; }
        else if (a == QStringLiteral("--doc-bytes")) { o.docBytes = v.toInt(); ++i; }
        else if (a == QStringLiteral("--dir")) { o.dir = v; ++i; }
        else if (a == QStringLiteral("--rebuild")) { o.rebuild = true; }
        else { std::fprintf(stderr, "unknown option %s\n", qPrintable(a)); return 2; }
    }
    QDir().mkpath(o.dir);
    Paths::setHome(o.dir + QStringLiteral("/home"));
    const QString tag = QStringLiteral("%1-%2-%3").arg(o.docs).arg(o.resources).arg(o.docBytes);
    const QString cabinet = o.dir + QStringLiteral("/bench-") + tag + QStringLiteral(".cbt");
    const QString flat = o.dir + QStringLiteral("/bench-") + tag + QStringLiteral(".txt");
    QTextStream out(stdout);
    if (o.rebuild || !QFile::exists(cabinet) || !QFile::exists(flat)) {
        QElapsedTimer t;
        t.start();
        build(o, cabinet, flat);
        out << "built " << cabinet << " in " << t.elapsed() << " ms\n";
    }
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
