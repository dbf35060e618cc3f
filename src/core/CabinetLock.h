#pragma once
// Which live program has a cabinet open in a window. The cabinet's side file "<cabinet>.lock"
// carries an advisory lock (flock) for as long as the window's program holds it, and names that
// program's process and user folder for the message another start shows. The lock is never on
// the cabinet file itself: SQLite keeps its own POSIX locks there, and a second descriptor
// closed on that file would drop them. The system releases the lock when the holder ends,
// however it ends, so a crash leaves nothing stale behind. Tools (kestrum-cli, the updater) do
// not take it: they share the cabinet through SQLite as before.

#include <QString>
#include <memory>

namespace kestrum {

class CabinetLock
{
public:
    ~CabinetLock();
    CabinetLock(const CabinetLock &) = delete;
    CabinetLock &operator=(const CabinetLock &) = delete;

    // Takes CABINETPATH's lock for this program. Null when another holder has it; *HOLDER then
    // describes it ("process 123, user folder /home/a/.config/Kestrum/"), empty when it is not
    // known. A folder where the side file cannot be made (read-only media) is not locked.
    static std::unique_ptr<CabinetLock> take(const QString &cabinetPath, QString *holder = nullptr);
    static QString lockFilePath(const QString &cabinetPath);

private:
    explicit CabinetLock(int fd);
    int m_fd = -1;
};

} // namespace kestrum
