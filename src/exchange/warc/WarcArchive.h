#pragma once
// A web archive as the network of a capture: one pass over the file notes where each response,
// resource and revisit record lies (address, time, status, type, redirect), keeping no content;
// a capture task then asks it for its page and resources through an ArchiveSource, which reads
// the one record wanted, follows revisit records to the capture they repeat and redirects to
// their targets, and answers "not in the archive" for the rest. Several captures of an address
// are told apart by time: a page's requisites are taken from the captures nearest to its own.

#include "capture/fetch/FetchSource.h"
#include "exchange/warc/WarcReader.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrum::warc {

struct Entry
{
    QString uri;
    QDateTime date;
    QByteArray kind; // "response", "resource" or "revisit"
    Location at;
    bool http = false; // the block is an HTTP response
    int status = 0; // its status (200 for a resource record)
    QByteArray mime; // lower case, without parameters
    QByteArray charset;
    QString redirect; // the Location of a 3xx answer, made absolute
    QByteArray recordId;
    QByteArray refersTo; // a revisit's WARC-Refers-To
    QString refersToUri;
    QDateTime refersToDate;
    QByteArray payloadDigest;
    qint64 length = 0; // the record's block length
    QByteArray kestrumResource; // X-Kestrum-Resource: the resource row's columns, from Kestrum's export
};

class Archive
{
public:
    explicit Archive(const QString &path, Reader::Limits limits = {});

    // The pass over the file. PROGRESS gets the bytes read and the file's size now and then, and
    // stops the pass by answering false. Throws Error when the file cannot be read at all.
    void scan(const std::function<bool(qint64 done, qint64 total)> &progress = {});

    const QString &path() const { return m_path; }
    const std::vector<Entry> &entries() const { return m_entries; }
    int records() const { return m_records; } // well-formed records read
    int damaged() const { return m_damaged; } // records the reader skipped
    const QStringList &problems() const { return m_problems; }
    // Records of other types (warcinfo, request, metadata, conversion, ...) and responses that are
    // not HTTP, each told in problems() by offset when not HTTP.
    int others() const { return m_others; }
    // Kestrum's own metadata records (JSON, as its export writes them), in file order: the record
    // each describes (WARC-Concurrent-To) and where the metadata record lies.
    struct Described
    {
        QByteArray recordId;
        Location metadata;
    };
    const std::vector<Described> &kestrumMetadata() const { return m_kestrum; }
    const Entry *entryById(const QByteArray &recordId) const;
    // The block of the record at AT, as stored. Thread-safe.
    bool block(const Location &at, QByteArray *out, QString *error);

    // What answers URL at about WHEN, as a fetch would get it; the keys of the addresses it went
    // through (redirects) into VISITED. Thread-safe.
    HttpResult answer(const QString &url, const QDateTime &when, qint64 maxBytes, QStringList *visited = nullptr);
    // The entry a fetch of URL at about WHEN starts from; null when the archive has none.
    const Entry *nearest(const QString &url, const QDateTime &when) const;
    // The body of ENTRY's record (HTTP codings taken off). Thread-safe.
    bool body(const Entry &entry, qint64 maxBytes, QByteArray *out, QString *error);

    // The form addresses are compared in: no fragment, host in lower case, path segments resolved.
    static QString key(const QString &url);

private:
    const Entry *original(const Entry &revisit) const;

    QString m_path;
    Reader::Limits m_limits;
    std::vector<Entry> m_entries;
    QHash<QString, QList<int>> m_byKey;
    QHash<QByteArray, int> m_byId;
    QHash<QByteArray, QList<int>> m_byDigest;
    std::vector<Described> m_kestrum;
    QStringList m_problems;
    int m_records = 0;
    int m_damaged = 0;
    int m_others = 0;
    std::mutex m_readLock; // one reader, used by one fetch at a time
    std::unique_ptr<Reader> m_reader;
};

// The archive seen from one page's capture: answers are the captures nearest to the page's time.
// Every address asked is noted in ASKED (shared by the import's tasks), so the import knows
// which records no page named.
class ArchiveSource : public IFetchSource
{
public:
    struct Asked
    {
        std::mutex lock;
        QSet<QString> keys;
    };

    ArchiveSource(std::shared_ptr<Archive> archive, const QDateTime &when, std::shared_ptr<Asked> asked);
    HttpResult get(const QString &url, const HttpFetch::Limits &limits) override;

private:
    std::shared_ptr<Archive> m_archive;
    QDateTime m_when;
    std::shared_ptr<Asked> m_asked;
};

} // namespace kestrum::warc
