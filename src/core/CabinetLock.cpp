#include "CabinetLock.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrum {

CabinetLock::CabinetLock(int fd)
    : m_fd(fd)
{
}

CabinetLock::~CabinetLock()
{
    if (m_fd >= 0) {
        // Emptied first, so a reader never takes the last holder's name for a live one (a
        // failure only leaves a stale name, which nobody reads without the lock being held).
        [[maybe_unused]] const int emptied = ::ftruncate(m_fd, 0);
        ::close(m_fd);   // and with it the lock
    }
}

QString CabinetLock::lockFilePath(const QString &cabinetPath)
{
    const QFileInfo info(cabinetPath);
    // One cabinet reached by two names (a link, "..") is still one lock.
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical) + QStringLiteral(".lock");
}

std::unique_ptr<CabinetLock> CabinetLock::take(const QString &cabinetPath, QString *holder)
{
    if (holder)
        holder->clear();
    const QByteArray path = QFile::encodeName(lockFilePath(cabinetPath));
    bool writable = true;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        // A folder we may not write: somebody who could may hold the lock all the same.
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return std::unique_ptr<CabinetLock>(new CabinetLock(-1));
    }
    int taken;
    do {
        taken = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (busy && holder) {
            char text[1024];
            const ssize_t got = ::pread(fd, text, sizeof text, 0);
            if (got > 0)
                *holder = QString::fromUtf8(text, got).trimmed();
        }
        ::close(fd);
        if (busy)
            return nullptr;
        return std::unique_ptr<CabinetLock>(new CabinetLock(-1));   // a file system without locks
    }
    if (writable) {
        const QByteArray who = QStringLiteral("process %1, user folder %2\n")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(Paths::configDir())
                                   .toUtf8();
        // The name is only for the message; the lock holds without it.
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, who.constData(), size_t(who.size()), 0);
        }
    }
    return std::unique_ptr<CabinetLock>(new CabinetLock(fd));
}

} // namespace kestrum
