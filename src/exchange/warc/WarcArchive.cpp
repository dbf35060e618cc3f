/*
 * Indexes a WARC file without keeping its content, then answers fetches from it. scan() reads
 * every record once through a Reader and turns response, resource and revisit records into Entry
 * values, indexed by address key, by record id and by payload digest; metadata records that carry
 * kMetadataKey are listed apart. answer() resolves an address at a given time through nearest(),
 * original() and redirects. It reads only the one record wanted, through block(), which keeps a
 * single lazily opened Reader behind a mutex. ArchiveSource wraps answer() for one page's time and
 * notes each address asked in a set the tasks share.
 */
#include "exchange/warc/WarcArchive.h"

#include "core/Error.h"

#include <QUrl>
#include <limits>

namespace kestrum::warc {

namespace {

// The number of redirects answer() follows; with hop running from 0 to this value, an address
// chain may be looked up 16 times before the redirect error.
constexpr int kMaxRedirects = 15;
const char *const kMetadataKey = "kestrum";

// Only trims whitespace. Every record id put in m_byId, and every WARC-Refers-To or
// WARC-Concurrent-To value, passes through it, so lookups compare the same form.
QByteArray angleless(QByteArray id)
{
    id = id.trimmed();
    return id;
}

} // namespace

Archive::Archive(const QString &path, Reader::Limits limits)
    : m_path(path)
    , m_limits(limits)
{
}

QString Archive::key(const QString &url)
{
    const QUrl u(url.trimmed(), QUrl::TolerantMode);
    if (!u.isValid())
        return url.trimmed();
    return u.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

void Archive::scan(const std::function<bool(qint64, qint64)> &progress)
{
    Reader reader(m_limits);
    if (!reader.open(m_path))
        throw Error(reader.error());
    Record r;
    int sinceReport = 0;
    while (reader.next(r) == Reader::Got) {
        ++m_records;
        // Progress is checked every 64 records. A false answer ends the pass, and the entries read
        // so far are kept.
        if (progress && ++sinceReport >= 64) {
            sinceReport = 0;
            if (!progress(reader.position(), reader.fileSize()))
                break;
        }
        const QByteArray type = r.type();
        // A metadata record is listed only when it names a record, is JSON and mentions the quoted
        // key. Either way it counts as an other and never becomes an entry.
        if (type == "metadata") {
            const QByteArray about = angleless(r.field("WARC-Concurrent-To"));
            if (!about.isEmpty() && mediaType(r.field("Content-Type")) == "application/json"
                && r.block.contains(QByteArray("\"") + kMetadataKey + "\"")) {
                m_kestrum.push_back({about, r.at});
            }
            ++m_others;
            continue;
        }
        if (type != "response" && type != "resource" && type != "revisit") {
            ++m_others;
            continue;
        }
        Entry e;
        e.uri = r.targetUri();
        e.date = r.date();
        e.kind = type;
        e.at = r.at;
        e.recordId = angleless(r.recordId());
        e.payloadDigest = r.field("WARC-Payload-Digest").trimmed();
        e.length = r.block.size();
        e.kestrumResource = r.field("X-Kestrum-Resource");
        // A resource record's block is the content itself, so it gets status 200 and the record's
        // own Content-Type.
        if (type == "resource") {
            e.status = 200;
            e.mime = mediaType(r.field("Content-Type"), &e.charset);
        } else {
            HttpHead head;
            e.http = parseHttpResponse(r.block, &head);
            // A revisit without an HTTP head is still kept, with status 0 and no media type,
            // because original() supplies its content. A response without one is dropped and
            // reported.
            if (e.http) {
                e.status = head.status;
                e.mime = mediaType(head.field("Content-Type"), &e.charset);
                const QByteArray location = head.field("Location").trimmed();
                if (!location.isEmpty())
                    e.redirect = QUrl(e.uri).resolved(QUrl(QString::fromUtf8(location))).toString(QUrl::FullyEncoded);
            } else if (type == "response") {
                ++m_others;
                if (m_problems.size() < 200)
                    m_problems.append(
                        QStringLiteral("offset %1: the response for %2 is not HTTP; record skipped").arg(r.at.member).arg(e.uri));
                continue;
            }
            if (type == "revisit") {
                e.refersTo = angleless(r.field("WARC-Refers-To"));
                QByteArray uri = r.field("WARC-Refers-To-Target-URI").trimmed();
                if (uri.startsWith('<') && uri.endsWith('>'))
                    uri = uri.mid(1, uri.size() - 2);
                e.refersToUri = QString::fromUtf8(uri);
                e.refersToDate
                    = QDateTime::fromString(QString::fromLatin1(r.field("WARC-Refers-To-Date").trimmed()), Qt::ISODateWithMs);
            }
        }
        // Entries are appended in file order, so each m_byKey list is in file order. For a
        // repeated id, m_byId keeps the last index. Revisits stay out of m_byDigest, so a digest
        // lookup never lands on another revisit.
        const int index = int(m_entries.size());
        m_entries.push_back(std::move(e));
        const Entry &added = m_entries.back();
        m_byKey[key(added.uri)].append(index);
        if (!added.recordId.isEmpty())
            m_byId.insert(added.recordId, index);
        if (added.kind != "revisit" && !added.payloadDigest.isEmpty())
            m_byDigest[added.payloadDigest].append(index);
    }
    m_damaged = reader.skipped();
    // The reader's own problems come before the ones found here. The last progress call reports
    // the whole file done even after an early stop.
    m_problems = reader.problems() + m_problems;
    if (progress)
        progress(reader.fileSize(), reader.fileSize());
}

const Entry *Archive::nearest(const QString &url, const QDateTime &when) const
{
    const auto it = m_byKey.constFind(key(url));
    if (it == m_byKey.constEnd())
        return nullptr;
    const Entry *best = nullptr;
    qint64 bestGap = std::numeric_limits<qint64>::max();
    for (int i : *it) {
        const Entry &e = m_entries[size_t(i)];
        // When either time is unknown the gap is 0, so all candidates tie. On ties the `<=` keeps
        // the one later in file order. Example: captures at 10:00 and 10:10, asked for 10:05, are
        // both 5 minutes off; whichever comes later in the file wins.
        const qint64 gap = (when.isValid() && e.date.isValid()) ? qAbs(e.date.msecsTo(when)) : 0;
        if (gap <= bestGap) { // on a tie the later record, as a replay would have it
            best = &e;
            bestGap = gap;
        }
    }
    return best;
}

// Three tries, in order. First, the record id in WARC-Refers-To. Next, a non-revisit at the
// referred address (or the revisit's own) whose date equals WARC-Refers-To-Date exactly. Last, the
// first non-revisit in file order with the same payload digest. Null when all three fail.
const Entry *Archive::original(const Entry &revisit) const
{
    if (!revisit.refersTo.isEmpty()) {
        const auto it = m_byId.constFind(revisit.refersTo);
        if (it != m_byId.constEnd())
            return &m_entries[size_t(*it)];
    }
    const QString uri = revisit.refersToUri.isEmpty() ? revisit.uri : revisit.refersToUri;
    const auto same = m_byKey.constFind(key(uri));
    if (same != m_byKey.constEnd() && revisit.refersToDate.isValid()) {
        for (int i : *same) {
            const Entry &e = m_entries[size_t(i)];
            if (e.kind != "revisit" && e.date == revisit.refersToDate)
                return &e;
        }
    }
    if (!revisit.payloadDigest.isEmpty()) {
        const auto it = m_byDigest.constFind(revisit.payloadDigest);
        if (it != m_byDigest.constEnd())
            return &m_entries[size_t(it->first())];
    }
    return nullptr;
}

const Entry *Archive::entryById(const QByteArray &recordId) const
{
    const auto it = m_byId.constFind(recordId);
    return it == m_byId.constEnd() ? nullptr : &m_entries[size_t(*it)];
}

bool Archive::block(const Location &at, QByteArray *out, QString *error)
{
    Record r;
    // The lock covers opening the Reader and its seek and read in readAt(), because the Reader has
    // a single file position. A failed open drops the Reader, so the next call tries to open it
    // again.
    std::lock_guard<std::mutex> hold(m_readLock);
    if (!m_reader) {
        m_reader = std::make_unique<Reader>(m_limits);
        if (!m_reader->open(m_path)) {
            *error = m_reader->error();
            m_reader.reset();
            return false;
        }
    }
    if (!m_reader->readAt(at, r)) {
        *error = QStringLiteral("the record at offset %1 cannot be read").arg(at.member);
        return false;
    }
    *out = std::move(r.block);
    return true;
}

bool Archive::body(const Entry &entry, qint64 maxBytes, QByteArray *out, QString *error)
{
    // entry.length counts the whole block, HTTP head included. The 64 KiB of slack lets a body
    // within the limit through despite a long head; the exact check comes after decoding. Example:
    // with a limit of 1,000,000, a 1,050,000-byte block passes here and fails only if its decoded
    // body is larger than 1,000,000.
    if (maxBytes > 0 && entry.length > maxBytes + 64 * 1024) {
        *error = QStringLiteral("larger than the size limit (%1 bytes)").arg(maxBytes);
        return false;
    }
    Record r;
    if (!block(entry.at, &r.block, error))
        return false;
    if (entry.kind == "resource") {
        *out = std::move(r.block);
    } else {
        HttpHead head;
        if (!parseHttpResponse(r.block, &head)) {
            *error = QStringLiteral("its record is not HTTP");
            return false;
        }
        // A limit of 0 or less means no limit, so httpBody() gets the largest qint64.
        if (!httpBody(r.block, head, maxBytes > 0 ? maxBytes : std::numeric_limits<qint64>::max(), out, error))
            return false;
    }
    if (maxBytes > 0 && out->size() > maxBytes) {
        out->clear();
        *error = QStringLiteral("larger than the size limit (%1 bytes)").arg(maxBytes);
        return false;
    }
    return true;
}

HttpResult Archive::answer(const QString &url, const QDateTime &when, qint64 maxBytes, QStringList *visited)
{
    HttpResult result;
    result.outcome = HttpResult::Failed;
    QString current = url;
    // Every hop looks up the current address at the same WHEN. A 3xx with a Location moves to its
    // target, and so does a 3xx reached through a revisit's original.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (visited)
            visited->append(key(current));
        const Entry *e = nearest(current, when);
        if (!e) {
            result.error = current == url ? QStringLiteral("not in the archive")
                                          : QStringLiteral("redirected to %1, which is not in the archive").arg(current);
            return result;
        }
        if (e->status >= 300 && e->status < 400 && !e->redirect.isEmpty()) {
            current = e->redirect;
            continue;
        }
        const Entry *content = e;
        if (e->kind == "revisit") {
            content = original(*e);
            if (!content) {
                result.error = QStringLiteral("the archive repeats a capture it does not hold");
                return result;
            }
            if (content->status >= 300 && content->status < 400 && !content->redirect.isEmpty()) {
                current = content->redirect;
                continue;
            }
        }
        // Statuses from 200 to 399 are served, so a 3xx without a Location is returned with its
        // own body as fetched.
        if (content->status < 200 || content->status >= 400) {
            result.status = content->status;
            result.error = QStringLiteral("HTTP status %1 in the archive").arg(content->status);
            return result;
        }
        if (!body(*content, maxBytes, &result.body, &result.error))
            return result;
        result.outcome = HttpResult::Fetched;
        result.status = content->status;
        // finalUrl is the address reached after redirects. The content type is rebuilt from the
        // parsed media type and charset, e.g. "text/html; charset=utf-8".
        result.finalUrl = current;
        result.contentType = content->charset.isEmpty() ? content->mime : content->mime + "; charset=" + content->charset;
        return result;
    }
    result.error = QStringLiteral("more than %1 redirects in the archive").arg(kMaxRedirects);
    return result;
}

ArchiveSource::ArchiveSource(std::shared_ptr<Archive> archive, const QDateTime &when, std::shared_ptr<Asked> asked)
    : m_archive(std::move(archive))
    , m_when(when)
    , m_asked(std::move(asked))
{
}

HttpResult ArchiveSource::get(const QString &url, const HttpFetch::Limits &limits)
{
    QStringList visited;
    HttpResult r = m_archive->answer(url, m_when, limits.maxBodyBytes, &visited);
    // Every key answer() went through is noted, whether or not the fetch succeeded. The shared
    // lock is needed because the import's tasks run concurrently.
    if (m_asked) {
        std::lock_guard<std::mutex> hold(m_asked->lock);
        for (const QString &k : std::as_const(visited))
            m_asked->keys.insert(k);
    }
    return r;
}

} // namespace kestrum::warc
