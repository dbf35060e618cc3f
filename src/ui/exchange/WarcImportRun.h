#pragma once
// One import of a web archive for the import wizard. The archive is read once on a worker
// (scan(), through the wizard's progress window); its pages are then captured here with the
// archive as their network, on a task list of the import's own, so the window keeps working and
// the task window's list stays the user's. While the captures run the program is busy with the
// import: the exit command and closing the cabinet stop it, the pages under way ending whole.

#include "exchange/ExchangeProgress.h"
#include "exchange/warc/ImportWarc.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

namespace kestrum {
class TBusyScope;
class TdmData;
class TTaskList;
} // namespace kestrum

namespace kestrum::ui {

class WarcImportRun : public QObject
{
    Q_OBJECT
public:
    WarcImportRun(TdmData &data, const QString &file, int folderId, QObject *parent = nullptr);
    ~WarcImportRun() override;

    // Reads the archive's index; runs on a worker while nothing else touches this run. The
    // counts are kilobytes read, cancelled when the control stopped it.
    TExchangeCounts scan(const TExchangeControl &control);
    // Whether scan() read the archive to its end.
    bool scanned() const { return m_scanned; }

    // Starts the captures (after a whole scan); finished() follows when the last has ended.
    // Throws Error when another long operation runs.
    void start(const QString &cabinet);
    void stop();
    bool isRunning() const { return m_running; }
    const TWarcImportReport &report() const;
    int stored() const { return m_stored; }

Q_SIGNALS:
    void documentStored(int count);
    void finished();

private:
    void end();
    void abandon(const QString &cabinet);

    QString m_cabinet;
    std::unique_ptr<TTaskList> m_list;
    std::unique_ptr<TWarcImport> m_import;
    std::unique_ptr<TBusyScope> m_busy;
    TWarcImportReport m_abandoned; // what was known when closing the cabinet ended the import
    QTimer m_poll;
    std::atomic<bool> m_scanned {false};
    bool m_running = false;
    int m_stored = 0;
};

} // namespace kestrum::ui
