/*
 * Keeps the link queue as a file of JSON lines in the configuration folder. append, take and peek
 * each hold the lock file "links.queue.lock" for a whole read-modify-write, read through readFile
 * and parse, and replace the file whole through QSaveFile, or delete it when nothing is left. The
 * limits apply on both sides: parse drops unreadable lines and stops at kMaxLinks, and append
 * refuses a batch that would pass a limit instead of trimming.
 */
#include "LinkQueue.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

namespace kestrum::LinkQueue {

namespace {

// One JSON object a line: a damaged line costs that link, not the queue.
QList<TQueuedLink> parse(const QByteArray &bytes)
{
    QList<TQueuedLink> links;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // Invalid JSON gives an empty object, hence an empty url, and the line is skipped.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString url = o.value(QStringLiteral("url")).toString();
        if (url.isEmpty() || url.size() > kMaxAddressChars)
            continue;
        links.append({url, o.value(QStringLiteral("title")).toString().left(kMaxTitleChars)});
        // An oversized file yields only its first kMaxLinks good links.
        if (links.size() == kMaxLinks)
            break;
    }
    return links;
}

QByteArray serialise(const QList<TQueuedLink> &links)
{
    QByteArray out;
    for (const TQueuedLink &l : links) {
        out += QJsonDocument(QJsonObject{{QStringLiteral("url"), l.url}, {QStringLiteral("title"), l.title}})
                   .toJson(QJsonDocument::Compact);
        out += '\n';
    }
    return out;
}

QList<TQueuedLink> readFile()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most kMaxBytes are read; a line cut at that point fails to parse and is dropped. A
    // missing file gives an empty list.
    return parse(file.read(kMaxBytes));
}

bool writeFile(const QList<TQueuedLink> &links, QString *error)
{
    if (links.isEmpty()) {
        // An empty queue is a removed file, and a file that is already absent counts as success.
        if (!QFile::exists(filePath()) || QFile::remove(filePath()))
            return true;
        if (error)
            *error = QStringLiteral("cannot empty %1").arg(filePath());
        return false;
    }
    // QSaveFile writes aside and replaces the file only on commit, so a failed write leaves the
    // previous queue intact.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(filePath(), file.errorString());
        return false;
    }
    file.write(serialise(links));
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(filePath(), file.errorString());
        return false;
    }
    return true;
}

// Holds the queue's lock file for one read-modify-write.
class Locked
{
public:
    Locked()
        : m_lock(filePath() + QStringLiteral(".lock"))
    {
        // The folder must exist before the lock file can be made in it.
        QDir().mkpath(Paths::configDir());
        // Waits up to five seconds; callers give up when the lock is not held.
        m_held = m_lock.tryLock(5000);
    }
    bool held() const { return m_held; }

private:
    QLockFile m_lock;
    bool m_held = false;
};

} // namespace

QString filePath()
{
    return Paths::configDir() + QStringLiteral("links.queue");
}

bool append(const QList<TQueuedLink> &links, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (links.isEmpty())
        return true;
    for (const TQueuedLink &l : links) {
        // Checked before locking: one bad address refuses the whole batch.
        if (l.url.isEmpty() || l.url.size() > kMaxAddressChars)
            return fail(QStringLiteral("not an address the queue keeps"));
    }
    Locked lock;
    if (!lock.held())
        return fail(QStringLiteral("the link queue is locked by another program"));
    QList<TQueuedLink> all = readFile();
    // For example, 998 waiting plus 3 new is 1001 and is refused; nothing is written on any
    // failure.
    if (all.size() + links.size() > kMaxLinks)
        return fail(QStringLiteral("the link queue is full (%1 links)").arg(kMaxLinks));
    for (const TQueuedLink &l : links)
        all.append({l.url, l.title.left(kMaxTitleChars)});
    // The byte limit is checked on the exact text that would be written.
    if (serialise(all).size() > kMaxBytes)
        return fail(QStringLiteral("the link queue is full"));
    return writeFile(all, error);
}

QList<TQueuedLink> take()
{
    if (!QFile::exists(filePath()))
        return {};   // the usual case, asked often: no lock file made and removed for nothing
    Locked lock;
    if (!lock.held())
        return {};   // taken on the next occasion
    const QList<TQueuedLink> links = readFile();
    // Reading and removing under one lock keeps another process from appending in between.
    if (!writeFile({}, nullptr))
        return {};   // left where they are rather than taken twice
    return links;
}

QList<TQueuedLink> peek()
{
    Locked lock;
    // An absent queue still makes and removes a lock file here; a lock not held in time reads as
    // empty, so count() gives 0.
    return lock.held() ? readFile() : QList<TQueuedLink>();
}

qsizetype count()
{
    return peek().size();
}

} // namespace kestrum::LinkQueue
