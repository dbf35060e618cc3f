#pragma once
// The process-wide notifier: the notices that travel upward from the engine to whatever window
// shows them (task created, fetch registered, task log line, fetch progress, folder added,
// document stored, download URL waiting). Emit from any thread; receivers in the event-loop
// thread get queued copies, so a worker never waits for a window. The notifier belongs to the
// application thread whichever thread touches it first.

#include <QMetaType>
#include <QObject>
#include <QString>

namespace kestrum {

// The numbers of the old window messages, kept only as names of the notices.
enum class Notice {
    TaskCreated = 1001,
    FetchRegistered = 1002,
    TaskLogLine = 1003,
    FetchProgress = 1004,
    FolderAdded = 1005,
    DocStored = 1006,
    DownloadUrl = 1007,
};

// A copy of one fetch's progress, as the task window shows it.
struct FetchProgressInfo
{
    quint64 taskId = 0;
    quint64 fetchId = 0;
    QString url;
    int state = 0;          // fetch state: 1 created, 2 fetching, 3 fetched, 4 failed, 5 closed by peer
    QString status;         // the status text ("开始下载", "正在下载 %d/%d", ...)
    qint64 received = 0;
    qint64 total = 0;
};

class Notifier : public QObject
{
    Q_OBJECT
public:
    static Notifier &instance();

Q_SIGNALS:
    void taskCreated(quint64 taskId, const QString &url);
    void fetchRegistered(const kestrum::FetchProgressInfo &progress);
    void taskLogLine(quint64 taskId, const QString &line);
    void fetchProgress(const kestrum::FetchProgressInfo &progress);
    void folderAdded(int folderId);
    void docStored(int docId, int folderId);
    void downloadUrl();

private:
    Notifier();
};

} // namespace kestrum

Q_DECLARE_METATYPE(kestrum::FetchProgressInfo)
