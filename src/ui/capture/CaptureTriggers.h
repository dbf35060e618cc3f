#pragma once
// The roads by which pages reach the cabinet without a drop: a link handed over by another start
// or program, a link followed in the document pane, the daily reload of the pages kept in the
// daily reload folder, and the automatic download (by its timer or the command). Also the notice
// of a stored document, which adds its row to the list when its folder is shown.
// Nothing here touches the cabinet while none is open or a long operation runs: links handed
// over then wait in the link queue file (so they outlive the program), and a reload or run that
// came due runs once the cabinet is free again. Links that are not web addresses are refused
// with one message for all that came in together.

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrum {
class TAutoDownRun;
class TAutoDownTaskListSink;
class TTaskList;
struct TAutoDownRunResult;
}

namespace kestrum::ui {

class PanelContext;

class CaptureTriggers : public QObject
{
    Q_OBJECT
public:
    CaptureTriggers(PanelContext &context, TTaskList &list, QObject *parent = nullptr);
    ~CaptureTriggers() override;

    // Whether the open cabinet may be written now.
    bool cabinetFree() const;
    bool autoDownloadRunning() const;

public Q_SLOTS:
    // A link from another start, the browser or a program: a task in the capture folder.
    void receiveLink(const QString &address, const QString &title);
    // A tab's snapshot from the browser, waiting in the spool: a task in the capture folder.
    void receiveSnapshot(const QString &entry);
    // A link followed in the document pane that the cabinet does not hold yet.
    void queueLinkCapture(const QString &address, const QString &title);
    // Fresh copies of the HTML documents of the daily reload folder, into the default folder.
    void dailyReload();
    void runAutoDownload();

private:
    void captureLink(const QString &address, const QString &title);
    void refuse(const QString &address);
    void reportRefused();
    void docStored(int docId, int folderId);
    void runWaiting();
    void autoDownloadFinished(const TAutoDownRunResult &result);
    void showRunStatus(const QString &text);

    PanelContext &m_context;
    TTaskList &m_list;
    static constexpr qsizetype kRefusedShown = 20;
    QList<QPair<QString, QString>> m_waitingLinks;   // only those the queue file could not take
    // Spool entries that came while the cabinet was busy; they wait in the spool meanwhile.
    static constexpr qsizetype kMaxWaitingSnapshots = 100;
    QStringList m_waitingSnapshots;
    QStringList m_refused;                           // the first few refused since the last report
    qsizetype m_refusedCount = 0;
    bool m_reportingRefused = false;
    bool m_reloadWaiting = false;
    bool m_autoDownWaiting = false;
    std::unique_ptr<TAutoDownTaskListSink> m_sink;
    std::unique_ptr<TAutoDownRun> m_run;
};

} // namespace kestrum::ui
