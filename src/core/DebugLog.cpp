#include "DebugLog.h"

#include "Error.h"
#include "Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace kestrum::DebugLog {
namespace {

QMutex g_logLock;

void append(const QString &text)
{
    QMutexLocker locker(&g_logLock);
    const QString path = Paths::debugLogFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

void writeHeader()
{
    append(QStringLiteral("\n<------------- Debug %1 ----------------->\n").arg(now()));
}

void writeLine(const QString &message)
{
    append(QStringLiteral("%1: %2\n").arg(now(), message));
}

void writeLineNoThrow(const QString &message) noexcept
{
    try {
        writeLine(message);
    } catch (...) {
    }
}

} // namespace kestrum::DebugLog
