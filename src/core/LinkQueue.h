#pragma once
// Links handed to Kestrum that no cabinet could take yet (none open, a long operation running,
// the window not answering, no window at all): kept in "links.queue" in the user's
// configuration folder until a window with an open cabinet takes them, so they outlive the
// program that received them. Every change re-reads the file under a lock file and replaces it
// whole, so the window, later starts and the browser's host never lose each other's links.
// The file is bounded: a link past kMaxLinks (or past kMaxBytes of file) is refused, not
// swapped for an older one, so the one handing it over can say so.

#include <QList>
#include <QString>

namespace kestrum {

struct TQueuedLink
{
    QString url;
    QString title;

    bool operator==(const TQueuedLink &) const = default;
};

namespace LinkQueue {

constexpr qsizetype kMaxLinks = 1000;
constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;
// A longer address or title is not a link a browser handed over; it is refused or cut.
constexpr qsizetype kMaxAddressChars = 8192;
constexpr qsizetype kMaxTitleChars = 1024;

QString filePath();   // Paths::configDir() + "links.queue"

// Adds LINKS after those waiting. False, with *ERROR set, when the queue cannot hold them all or
// the file cannot be written; nothing is added then.
bool append(const QList<TQueuedLink> &links, QString *error = nullptr);
// The waiting links, oldest first, and an empty queue. Lines that cannot be read are skipped.
QList<TQueuedLink> take();
// The waiting links, left in place.
QList<TQueuedLink> peek();
qsizetype count();

} // namespace LinkQueue

} // namespace kestrum
