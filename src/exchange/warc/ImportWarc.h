#pragma once
// Brings a web archive (WARC) into a folder. Each HTML response becomes a document through the
// capture path, with the archive as its network: the page's requisites come from the archive's
// records (TDownloadTask with an ArchiveSource), are stored and linked as a capture stores them,
// and what the archive lacks is named in the task's log, never fetched. Several captures of one
// address become several documents, stored in the order of their dates. Pictures, plain texts
// and MHT archives that no page named become documents of their kind; every other record is
// skipped and counted. Stopping lets the pages under way end whole and starts no others.
// Documents that Kestrum's own export wrote (with its metadata record) are stored as they were:
// their bytes, links, resources, folder path, title, label, note and read mark.

#include "exchange/ExchangeProgress.h"
#include "exchange/warc/WarcArchive.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>

namespace kestrum {

class TdmData;
class TDownloadTask;
class TTaskList;

struct TWarcImportReport
{
    int records = 0; // well-formed records read
    int damaged = 0; // records the reader could not read
    int pages = 0; // HTML responses taken as pages
    int documents = 0; // documents stored: pages and the others
    int incomplete = 0; // pages stored without some of their requisites
    int failed = 0; // pages not stored
    int skipped = 0; // records that became no document of their own
    QStringList problems; // the reader's, by offset
    QStringList missing; // "PAGE: ADDRESS" for each requisite the archive lacks
    QList<int> docIds; // in the order stored
    bool cancelled = false;
};

class TWarcImport : public QObject
{
    Q_OBJECT
public:
    // JOBS: pages captured at once (their fetches are reads of the file).
    TWarcImport(TdmData &data, TTaskList &list, const QString &path, int folderId, int jobs = 32);
    ~TWarcImport() override;

    // The pass over the archive; throws Error when it cannot be read at all. Needs no cabinet.
    void scan(const TExchangeControl &control = {});
    // Starts the pages' captures (after scan); finished() follows when all have ended.
    void start();
    // Starts no more captures; those under way end whole.
    void stop();
    bool isRunning() const { return m_running; }
    const TWarcImportReport &report() const { return m_report; }

Q_SIGNALS:
    void finished();
    void documentStored(int docId);

private:
    void launch();
    void taskEnded(TDownloadTask *task);
    void noteLinked(int docId);
    void storeKestrumDocuments();
    int folderFor(const QStringList &path);
    void storeOthers();
    void end();

    TdmData &m_data;
    TTaskList &m_list;
    int m_folderId;
    int m_jobs;
    std::shared_ptr<warc::Archive> m_archive;
    std::shared_ptr<warc::ArchiveSource::Asked> m_asked;
    std::vector<int> m_pages; // entry indexes, in date order
    size_t m_next = 0;
    QHash<TDownloadTask *, int> m_underway; // task -> entry index
    QSet<QString> m_keysUnderway;
    QSet<QByteArray> m_described; // records Kestrum's metadata describes: stored as it says
    QHash<QString, int> m_folders; // folder paths made by this import
    bool m_running = false;
    bool m_stopping = false;
    TWarcImportReport m_report;
};

// A document's format by its media type: 0 text, 1 HTML, 2 MHT, 6 picture; -1 for the rest.
int warcFormatOf(const QByteArray &mime);

} // namespace kestrum
