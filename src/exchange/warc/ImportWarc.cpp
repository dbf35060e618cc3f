/*
 * Imports a scanned WARC archive into a folder in three stages. scan indexes the archive and picks
 * as pages the 2xx HTML responses that no export metadata describes. start runs those pages as
 * download tasks fed from the archive, at most m_jobs at a time and one per address key; each task
 * ends in taskEnded, which records the result and launches more. When none are underway, end
 * commits the list's batch, restores the documents described by export metadata with their folders
 * and resources, and stores the remaining unasked files as documents. The m_asked key set is
 * shared under its mutex with the tasks' sources and records addresses that documents used.
 */
#include "exchange/warc/ImportWarc.h"

#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "core/AsciiCase.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Notifier.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/dmData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>

namespace kestrum {

// Maps a type to a document format: 1 for HTML, 6 for images, 0 for plain text, 2 for messages and
// archives, and -1 for anything else, which storeOthers skips.
int warcFormatOf(const QByteArray &mime)
{
    if (mime == "text/html" || mime == "application/xhtml+xml")
        return 1;
    if (mime.startsWith("image/"))
        return 6;
    if (mime == "text/plain")
        return 0;
    if (mime == "message/rfc822" || mime == "multipart/related" || mime == "application/x-mimearchive")
        return 2;
    return -1;
}

namespace {

bool isWebAddress(const QString &uri)
{
    return uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool takesAsDocument(const warc::Entry &e)
{
    // Revisit records and non-2xx responses give no document, and neither do addresses other than
    // http or https.
    return e.kind != "revisit" && e.status >= 200 && e.status < 300 && isWebAddress(e.uri);
}

// The name and extension a document gets from its address, or from its type when the address
// has no file name.
void nameOf(const QString &uri, const QByteArray &mime, QString *name, QString *ext)
{
    QString file = QUrl(uri).fileName();
    if (file.isEmpty())
        file = QUrl(uri).host();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // An extension counts only when the dot is not first and at most five characters follow it.
    // "index.html" gives index and .html, while "archive.backup1" keeps its whole name and takes
    // the extension from the type.
    if (dot > 0 && file.size() - dot <= 6) {
        *name = file.left(dot);
        *ext = asciiLower(file.mid(dot));
        return;
    }
    *name = file;
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(mime));
    *ext = type.isValid() && !type.preferredSuffix().isEmpty() ? QLatin1Char('.') + type.preferredSuffix() : QString();
}

} // namespace

TWarcImport::TWarcImport(TdmData &data, TTaskList &list, const QString &path, int folderId, int jobs)
    : m_data(data)
    , m_list(list)
    , m_folderId(folderId)
    , m_jobs(std::max(1, jobs))
    , m_archive(std::make_shared<warc::Archive>(path))
    , m_asked(std::make_shared<warc::ArchiveSource::Asked>())
{
}

TWarcImport::~TWarcImport()
{
    // Each task still underway is disconnected, so a queued stateChanged cannot reach a destroyed
    // import.
    for (auto it = m_underway.keyBegin(); it != m_underway.keyEnd(); ++it)
        disconnect(*it, nullptr, this, nullptr);
}

void TWarcImport::scan(const TExchangeControl &control)
{
    TExchangeCounts counts;
    bool cancelled = false;
    // Progress is reported in kilobytes of archive read, placed in the document counters;
    // returning false stops the scan.
    m_archive->scan([&](qint64 done, qint64 total) {
        counts.docsDone = int(done / 1024);
        counts.docsTotal = int(total / 1024);
        control.show(counts, m_archive->path());
        cancelled = control.cancelRequested();
        return !cancelled;
    });
    m_report.cancelled = cancelled;
    m_report.records = m_archive->records();
    m_report.damaged = m_archive->damaged();
    m_report.problems = m_archive->problems();
    // Records that export metadata describes are restored in end and are not run as pages.
    for (const warc::Archive::Described &d : m_archive->kestrumMetadata())
        m_described.insert(d.recordId);
    const std::vector<warc::Entry> &entries = m_archive->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (takesAsDocument(entries[i]) && warcFormatOf(entries[i].mime) == 1 && !m_described.contains(entries[i].recordId))
            m_pages.push_back(int(i));
    }
    // In date order, so the documents of one address follow each other as they were captured.
    std::stable_sort(
        m_pages.begin(), m_pages.end(), [&](int a, int b) { return entries[size_t(a)].date < entries[size_t(b)].date; });
    m_report.pages = int(m_pages.size());
}

void TWarcImport::start()
{
    m_running = true;
    // After a cancelled scan the import starts already stopping, so launch starts nothing and
    // calls end at once.
    if (m_report.cancelled)
        m_stopping = true;
    launch();
}

void TWarcImport::stop()
{
    m_stopping = true;
    m_report.cancelled = true;
    // With tasks underway, end comes from the last taskEnded instead. Before start, m_running is
    // false and nothing ends.
    if (m_running && m_underway.isEmpty())
        end();
}

void TWarcImport::launch()
{
    const std::vector<warc::Entry> &entries = m_archive->entries();
    while (!m_stopping && m_next < m_pages.size() && m_underway.size() < m_jobs) {
        const warc::Entry &page = entries[size_t(m_pages[m_next])];
        const QString key = warc::Archive::key(page.uri);
        // A later capture of the same address waits for the earlier one to be stored.
        if (m_keysUnderway.contains(key))
            break;
        TDownloadTask::Options o;
        o.url = page.uri;
        o.title = page.uri;
        o.titleFromPage = true;
        o.folderId = m_folderId;
        o.capturedAt = page.date;
        // Each task gets its own source over the shared archive, with the page's date and the
        // shared m_asked set.
        o.source = std::make_shared<warc::ArchiveSource>(m_archive, page.date, m_asked);
        auto *task = new TDownloadTask(o, m_data, &m_list);
        m_underway.insert(task, m_pages[m_next]);
        m_keysUnderway.insert(key);
        ++m_next;
        // The task is freed once it has ended, outside the signal it ends with.
        connect(
            task, &TDownloadTask::stateChanged, this,
            [this, task](int) {
                if (task->isFinished())
                    taskEnded(task);
            },
            Qt::QueuedConnection);
    }
    if (!m_underway.isEmpty())
        m_list.check(); // a paced list starts waiting tasks when fetches end, not when they come
    // The import ends when nothing runs and nothing more will start, either because every page was
    // launched or because it is stopping.
    if (m_underway.isEmpty() && (m_stopping || m_next >= m_pages.size()))
        end();
}

void TWarcImport::taskEnded(TDownloadTask *task)
{
    const auto it = m_underway.find(task);
    // A task already handled, or one the list no longer holds, is ignored.
    if (it == m_underway.end() || !m_list.tasks().contains(task))
        return;
    disconnect(task, nullptr, this, nullptr);
    // Freeing the key lets the next capture of that address start in launch.
    m_keysUnderway.remove(warc::Archive::key(m_archive->entries()[size_t(it.value())].uri));
    m_underway.erase(it);
    if (task->pageStored()) {
        ++m_report.documents;
        m_report.docIds.append(task->docId());
        Q_EMIT documentStored(task->docId());
        if (!task->missingResources().isEmpty())
            ++m_report.incomplete;
        for (const QString &missing : task->missingResources())
            m_report.missing.append(task->url() + QStringLiteral(": ") + missing);
        noteLinked(task->docId());
    } else {
        ++m_report.failed;
    }
    // The task list frees it; the import no longer needs it.
    m_list.removeTask(task);
    // Fills the freed slot; when this was the last task, launch calls end.
    launch();
}

// What the page links is named by it, though the task may have linked rows the cabinet held
// before without asking the archive.
void TWarcImport::noteLinked(int docId)
{
    // A failed query is noted in the report instead of escaping into taskEnded.
    try {
        Statement st(m_data.connection(),
            QStringLiteral("SELECT TRes.FFrom FROM TDep JOIN TRes ON TRes.FResID = TDep.FResID WHERE TDep.FDocID = ?1"));
        st.bind(1, docId);
        // The lock is held because the set is shared with the tasks' sources.
        std::lock_guard<std::mutex> hold(m_asked->lock);
        while (st.step())
            m_asked->keys.insert(warc::Archive::key(st.textValue(0)));
    } catch (const Error &e) {
        m_report.problems.append(e.message());
    }
}

// Pictures, texts and archives that no page named, each a document of its kind.
void TWarcImport::storeOthers()
{
    const std::vector<warc::Entry> &entries = m_archive->entries();
    // A copy is taken under the lock, so the loop reads it without holding the mutex.
    QSet<QString> asked;
    {
        std::lock_guard<std::mutex> hold(m_asked->lock);
        asked = m_asked->keys;
    }
    std::vector<int> others;
    for (size_t i = 0; i < entries.size(); ++i) {
        const warc::Entry &e = entries[i];
        const int format = warcFormatOf(e.mime);
        if ((format == 1 && takesAsDocument(e)) || m_described.contains(e.recordId))
            continue; // a page, or a document of Kestrum's: counted as such
        // A file is stored only if it is a 2xx web response of a known format whose address no
        // document asked for. Anything else, such as a picture a page used, counts as skipped.
        if (takesAsDocument(e) && format >= 0 && !asked.contains(warc::Archive::key(e.uri)))
            others.push_back(int(i));
        else
            ++m_report.skipped;
    }
    std::stable_sort(
        others.begin(), others.end(), [&](int a, int b) { return entries[size_t(a)].date < entries[size_t(b)].date; });
    Connection &db = m_data.connection();
    const QString author = TGlobal::exists() ? TGlobal::instance().userName : QString();
    // ext and author are bound as this empty string whenever they are null.
    const QString empty = QStringLiteral("");
    for (int index : others) {
        if (m_stopping)
            break;
        const warc::Entry &e = entries[size_t(index)];
        QByteArray content;
        QString error;
        if (!m_archive->body(e, 0, &content, &error)) {
            m_report.problems.append(QStringLiteral("%1: %2").arg(e.uri, error));
            ++m_report.skipped;
            continue;
        }
        QString name, ext;
        nameOf(e.uri, e.mime, &name, &ext);
        // An undated record takes the current time.
        const double when = toOleDate((e.date.isValid() ? e.date : QDateTime::currentDateTime()).toLocalTime());
        // Each document gets its own transaction, so a stop or an error later leaves earlier
        // documents stored.
        Transaction tx(db);
        const int docId = m_data.docIds().next(db);
        Statement insert(db,
            QStringLiteral(
                "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
                "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', 0, ?8, ?8, 0, '', 0, 6, 0, '', ?9, '')"));
        insert.bindAll(docId, m_folderId, name, ext.isNull() ? empty : ext, author.isNull() ? empty : author,
            warcFormatOf(e.mime), e.uri, when, content);
        insert.exec();
        tx.commit();
        ++m_report.documents;
        m_report.docIds.append(docId);
        Q_EMIT Notifier::instance().docStored(docId, m_folderId);
        Q_EMIT documentStored(docId);
    }
}

// Resolves a folder path below m_folderId and creates any missing folders. m_folders caches each
// prefix ("/a", then "/a/b"), so a path shared by many documents is looked up once. For ["a", "b"]
// it finds or makes a in m_folderId, then b in a.
int TWarcImport::folderFor(const QStringList &path)
{
    int folder = m_folderId;
    QString sofar;
    Connection &db = m_data.connection();
    for (const QString &name : path) {
        sofar += QLatin1Char('/') + name;
        const auto known = m_folders.constFind(sofar);
        if (known != m_folders.constEnd()) {
            folder = *known;
            continue;
        }
        int found = 0;
        {
            Statement st(db, QStringLiteral("SELECT FDirID, FDirName FROM TDirectory WHERE FPDirID=?1 AND FDirName=?2"));
            st.bindAll(folder, name);
            while (found == 0 && st.step()) {
                // Each row's name is compared again, and only an exact match is taken.
                if (st.textValue(1) == name)
                    found = st.intValue(0);
            }
        }
        // When no folder matches, createFolder makes one under the folder found so far.
        folder = found ? found : createFolder(db, folder, 0, name);
        m_folders.insert(sofar, folder);
    }
    return folder;
}

// Each document of Kestrum's export as it was, with its links: one unit per document.
void TWarcImport::storeKestrumDocuments()
{
    Connection &db = m_data.connection();
    QHash<QByteArray, int> resources; // resource record -> row, so a shared resource is stored once
    for (const warc::Archive::Described &d : m_archive->kestrumMetadata()) {
        if (m_stopping)
            break;
        QByteArray json;
        QString error;
        const warc::Entry *page = m_archive->entryById(d.recordId);
        if (!page || !m_archive->block(d.metadata, &json, &error)) {
            m_report.problems.append(
                QStringLiteral("offset %1: the document it describes is not in the archive").arg(d.metadata.member));
            ++m_report.failed;
            continue;
        }
        // Unparsable JSON gives an empty object, so every column falls back to its default.
        const QJsonObject meta = QJsonDocument::fromJson(json).object();
        QByteArray content;
        if (!m_archive->body(*page, 0, &content, &error)) {
            m_report.problems.append(QStringLiteral("%1: %2").arg(page->uri, error));
            ++m_report.failed;
            continue;
        }
        QStringList path;
        for (const QJsonValue &v : meta.value(QStringLiteral("folder")).toArray())
            path << v.toString();
        // Folders, the document row, resources and links all commit together.
        Transaction tx(db);
        const int folder = folderFor(path);
        const int docId = m_data.docIds().next(db);
        const QString empty = QStringLiteral("");
        // A key that is missing or not a string gives empty text.
        auto textOf = [&](const char *key) { return meta.value(QLatin1String(key)).toString(empty); };
        Statement insert(db,
            QStringLiteral(
                "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
                "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, '', ?16, ?17)"));
        // Defaults when absent: format 1, state 6, and 0 for the other numbers.
        insert.bindAll(docId, folder, textOf("title"), textOf("ext"), textOf("author"),
            meta.value(QStringLiteral("format")).toInt(1), textOf("from"), meta.value(QStringLiteral("label")).toInt(),
            meta.value(QStringLiteral("created")).toDouble(), meta.value(QStringLiteral("modified")).toDouble(),
            meta.value(QStringLiteral("expires")).toDouble(), textOf("keywords"), meta.value(QStringLiteral("property")).toInt(),
            meta.value(QStringLiteral("state")).toInt(6), meta.value(QStringLiteral("script")).toInt(), content, textOf("note"));
        insert.exec();
        for (const QJsonValue &v : meta.value(QStringLiteral("links")).toArray()) {
            const QJsonObject link = v.toObject();
            const QByteArray record = link.value(QStringLiteral("record")).toString().toLatin1();
            // A record already stored by an earlier document is linked again rather than copied; 0
            // means it is not stored yet.
            int resId = resources.value(record);
            if (resId == 0) {
                const warc::Entry *res = m_archive->entryById(record);
                QByteArray bytes;
                // An unreadable resource is reported as missing and only its link is dropped; the
                // document is still stored.
                if (!res || !m_archive->body(*res, 0, &bytes, &error)) {
                    m_report.missing.append(page->uri + QStringLiteral(": ") + link.value(QStringLiteral("name")).toString());
                    continue;
                }
                {
                    std::lock_guard<std::mutex> hold(m_asked->lock);
                    // Its address is marked as asked, so storeOthers does not store it again as a
                    // document.
                    m_asked->keys.insert(warc::Archive::key(res->uri));
                }
                // The row's own columns, as the export noted them.
                int resType = 1;
                // Without the extra header, a resource is type 1, dated by its record, never
                // expires and comes from its own address.
                double created = toOleDate(res->date.toLocalTime()), expires = 0;
                QString from = res->uri;
                // Reads the export's "type=; created=; expires=; from=" fields; from is
                // percent-decoded back to the real address.
                for (const QByteArray &part : res->kestrumResource.split(';')) {
                    const QByteArray p = part.trimmed();
                    if (p.startsWith("type="))
                        resType = p.mid(5).toInt();
                    else if (p.startsWith("created="))
                        created = p.mid(8).toDouble();
                    else if (p.startsWith("expires="))
                        expires = p.mid(8).toDouble();
                    else if (p.startsWith("from="))
                        from = QString::fromUtf8(QByteArray::fromPercentEncoding(p.mid(5)));
                }
                resId = m_data.resIds().next(db);
                Statement add(db,
                    QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
                add.bindAll(resId, resType, from, created, expires, bytes);
                add.exec();
                resources.insert(record, resId);
            }
            Statement dep(db, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
            dep.bindAll(docId, resId, link.value(QStringLiteral("name")).toString());
            dep.exec();
        }
        tx.commit();
        ++m_report.documents;
        m_report.docIds.append(docId);
        Q_EMIT Notifier::instance().docStored(docId, folder);
        Q_EMIT documentStored(docId);
    }
}

void TWarcImport::end()
{
    // end runs once, since m_running guards against a second call from stop.
    if (!m_running)
        return;
    try {
        m_list.storeBatch().commit(); // the pages' last batch: what follows commits by itself
        // A stop skips both later stages. Errors in them are added to the problems, and finished
        // is still emitted.
        if (!m_stopping)
            storeKestrumDocuments();
        if (!m_stopping)
            storeOthers();
    } catch (const Error &e) {
        m_report.problems.append(e.message());
    }
    m_running = false;
    Q_EMIT finished();
}

} // namespace kestrum
