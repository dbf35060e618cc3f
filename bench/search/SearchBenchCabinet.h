#pragma once
// The generated cabinet the search benchmarks share: documents of random words in which two
// include words and one exclude word appear in known shares, text resources (frame pages) linked
// to random documents, and the same bytes in one flat file for grep. Built once into a folder
// and reused.

#include "core/Helpers.h"
#include "core/Paths.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kestrum::bench {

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
inline const QByteArray IncludeA = "Kestrel";
inline const QByteArray IncludeB = "harbour";
inline const QByteArray Exclude = "zeppelin";

inline QByteArray vocabularyWord(QRandomGenerator &rng)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray w;
    const int n = 3 + int(rng.bounded(8));
    for (int i = 0; i < n; ++i)
        w += letters[rng.bounded(52)];
    return w;
}

inline QByteArray text(QRandomGenerator &rng, const std::vector<QByteArray> &vocab, int bytes)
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

inline void build(const Options &o, const QString &cabinet, const QString &flat)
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

// Reads the cabinet options (--docs, --resources, --doc-bytes, --dir, --rebuild) from ARGS into
// O; EXTRA gets any other option with its value and answers whether it knew it. Prints the
// first unknown option and answers false.
template <typename Extra>
bool parseBenchOptions(const QStringList &args, Options &o, Extra extra)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        if (a == QStringLiteral("--docs")) { o.docs = v.toInt(); ++i; }
        else if (a == QStringLiteral("--resources")) { o.resources = v.toInt(); ++i; }
        else if (a == QStringLiteral("--doc-bytes")) { o.docBytes = v.toInt(); ++i; }
        else if (a == QStringLiteral("--dir")) { o.dir = v; ++i; }
        else if (a == QStringLiteral("--rebuild")) { o.rebuild = true; }
        else if (extra(a, v)) { ++i; }
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
            return false;
        }
    }
    return true;
}

struct BenchFiles
{
    QString cabinet;
    QString flat;
    QString indexed;   // the copy with its full-text index that bench_search_index builds
};

// The cabinet and flat file for O in O.dir, built first when missing (or when O.rebuild).
inline BenchFiles ensureBenchCabinet(const Options &o, QTextStream &out)
{
    QDir().mkpath(o.dir);
    const QString tag = QStringLiteral("%1-%2-%3").arg(o.docs).arg(o.resources).arg(o.docBytes);
    const QString stem = o.dir + QStringLiteral("/bench-") + tag;
    const BenchFiles files{stem + QStringLiteral(".cbt"), stem + QStringLiteral(".txt"),
                           stem + QStringLiteral("-indexed.cbt")};
    if (o.rebuild || !QFile::exists(files.cabinet) || !QFile::exists(files.flat)) {
        QElapsedTimer t;
        t.start();
        build(o, files.cabinet, files.flat);
        out << "built " << files.cabinet << " in " << t.elapsed() << " ms\n";
        out.flush();
    }
    return files;
}

} // namespace kestrum::bench
