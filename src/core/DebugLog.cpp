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

// Messages carry names from cabinets, pages and files: a line break or a terminal control
// sequence in one must not forge log lines or reach whoever reads the log in a terminal.
QString escaped(const QString &message)
{
    QString out;
    out.reserve(message.size());
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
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
    append(QStringLiteral("%1: %2\n").arg(now(), escaped(message)));
}

void writeLineNoThrow(const QString &message) noexcept
{
    try {
        writeLine(message);
    } catch (...) {
    }
}

} // namespace kestrum::DebugLog
