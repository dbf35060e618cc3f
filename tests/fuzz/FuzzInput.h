#pragma once
// What every fuzz target shares: the input as the types the readers take, and one scratch file per
// process for the readers that only read from disk.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace kestrum::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A file under the temporary folder holding exactly DATA, overwritten on every call; NAME keeps
// the extension a reader may insist on.
inline QString scratchFile(const QByteArray &data, const QString &name = QStringLiteral("input"))
{
    static const QString dir = QDir::tempPath() + QStringLiteral("/kestrum-fuzz-%1/").arg(::getpid());
    QDir().mkpath(dir);
    const QString path = dir + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
    return path;
}

} // namespace kestrum::fuzz
