#pragma once
// The directory tree the exchange benchmarks import: text files, HTML pages and the pictures they
// show, in directories of 100.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace kestrum::bench {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// FILES files in directories of 100: 40 text files, 40 pages and 20 pictures each; every page
// shows two pictures of its directory, so pictures are shared between pages.
inline void generateTree(const QString &root, int files)
{
    const QByteArray text = QByteArray("A line of plain text in the generated tree.\n").repeated(48);
    const QByteArray picture = QByteArray("GIF89a") + QByteArray(3000, '\x5a');
    for (int n = 0, dir = 0; n < files; ++dir) {
        const QString d = QStringLiteral("%1/d%2/").arg(root).arg(dir, 3, 10, QLatin1Char('0'));
        QDir().mkpath(d);
        for (int i = 0; i < 100 && n < files; ++i, ++n) {
            if (i < 40) {
                writeFile(d + QStringLiteral("t%1.txt").arg(i), text);
            } else if (i < 80) {
                const QByteArray page = "<html><head><title>Page</title></head><body><img src=\"p" + QByteArray::number(i % 20)
                                      + ".gif\"><p>" + text + "</p><img src=\"p" + QByteArray::number((i + 7) % 20)
                                      + ".gif\"></body></html>";
                writeFile(d + QStringLiteral("h%1.htm").arg(i), page);
            } else {
                writeFile(d + QStringLiteral("p%1.gif").arg(i - 80), picture);
            }
        }
    }
}

} // namespace kestrum::bench
