/*
 * Reads WARC files record by record, plain or gzip-compressed, and decodes the HTTP responses they
 * hold. Input turns the file into one byte stream, inflating gzip member after member. It gives
 * each record's Location as (member start, bytes into the member) for gzip, or (file offset, 0)
 * for plain files. Reader::next parses a record's header and block from that stream, notes damage
 * by offset and passes over it to the next member or record line. readAt() resets the stream to a
 * stored Location and reads that record again. parseHttpResponse, httpBody, dechunk and inflateAll
 * take an HTTP head, chunking and content codings off a block.
 */
#include "exchange/warc/WarcReader.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace kestrum::warc {

namespace {

constexpr qsizetype kChunk = 64 * 1024;

// P must hold at least three bytes: the gzip header's two id bytes, then the deflate method.
bool isGzipMagic(const unsigned char *p)
{
    return p[0] == 0x1f && p[1] == 0x8b && p[2] == 0x08;
}

} // namespace

// Returns the first field whose name matches, ignoring case. An absent field and an empty one both
// give an empty array.
QByteArray fieldValue(const Fields &fields, const QByteArray &name)
{
    for (const auto &f : fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    }
    return QByteArray();
}

QByteArray Record::type() const
{
    // Lower-cased so callers can compare against "response", "revisit" and so on, whatever case
    // the writer used.
    return field("WARC-Type").toLower();
}

QString Record::targetUri() const
{
    QByteArray uri = field("WARC-Target-URI").trimmed();
    // Some writers wrap the address in angle brackets; they are taken off.
    if (uri.startsWith('<') && uri.endsWith('>'))
        uri = uri.mid(1, uri.size() - 2);
    return QString::fromUtf8(uri);
}

QDateTime Record::date() const
{
    QDateTime d = QDateTime::fromString(QString::fromLatin1(field("WARC-Date").trimmed()), Qt::ISODateWithMs);
    // Converted to UTC so the dates of different records compare. A date that does not parse stays
    // invalid.
    return d.isValid() ? d.toUTC() : d;
}

QByteArray mediaType(const QByteArray &contentType, QByteArray *charset)
{
    // Example: "Text/HTML; Charset=\"UTF-8\"" gives "text/html" with charset "utf-8". Only
    // parameters after the first ';' are looked at, and a later charset overrides an earlier one.
    const QList<QByteArray> parts = contentType.split(';');
    if (charset) {
        charset->clear();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray p = parts.at(i).trimmed();
            if (p.toLower().startsWith("charset=")) {
                QByteArray v = p.mid(8).trimmed();
                if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                    v = v.mid(1, v.size() - 2);
                *charset = v.toLower();
            }
        }
    }
    return parts.value(0).trimmed().toLower();
}

bool parseHttpResponse(const QByteArray &block, HttpHead *head)
{
    if (!block.startsWith("HTTP/"))
        return false;
    qsizetype end = block.indexOf("\r\n\r\n");
    // bodyOffset lies just past the blank line that ends the head; chunked or coded bodies are
    // read from there.
    qsizetype bodyAt = end + 4;
    if (end < 0) {
        // Some writers end the head's lines with a bare LF.
        end = block.indexOf("\n\n");
        if (end < 0)
            return false;
        bodyAt = end + 2;
    }
    const QList<QByteArray> lines = block.left(end).split('\n');
    // The status is the second space-separated word of the first line, so "HTTP/1.1 404 Not Found"
    // gives 404. A value outside 100 to 999 rejects the block.
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    bool ok = false;
    head->status = status.value(1).toInt(&ok);
    if (!ok || head->status < 100 || head->status > 999)
        return false;
    head->fields.clear();
    // Lines were split on LF only, so CRLF lines keep a trailing CR; trimming names and values
    // removes it. Indented lines continue the previous field.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i);
        if ((line.startsWith(' ') || line.startsWith('\t')) && !head->fields.isEmpty()) {
            head->fields.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            head->fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    head->bodyOffset = bodyAt;
    return true;
}

namespace {

bool dechunk(const QByteArray &in, qsizetype from, qint64 maxBytes, QByteArray *out)
{
    // Chunk sizes are hex and may carry a ";extension" that is cut off, so "1a;x=1" means 26
    // bytes. Reading stops at the zero-size chunk, and any trailer is ignored. Returns false when
    // a size line has no LF, a size is not hex, a chunk runs past the data, or the total would
    // pass maxBytes. OUT then holds the chunks read so far.
    qsizetype at = from;
    for (;;) {
        const qsizetype eol = in.indexOf('\n', at);
        if (eol < 0)
            return false;
        QByteArray sizeText = in.mid(at, eol - at).trimmed();
        const qsizetype ext = sizeText.indexOf(';');
        if (ext >= 0)
            sizeText.truncate(ext);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        at = eol + 1;
        if (size == 0)
            return true;
        if (size > in.size() - at || out->size() + size > maxBytes)
            return false;
        out->append(in.constData() + at, qsizetype(size));
        at += qsizetype(size);
        // A missing line end after a chunk's data is tolerated; the next size is read from where
        // the data stopped.
        if (in.mid(at, 2) == "\r\n")
            at += 2;
        else if (in.mid(at, 1) == "\n")
            at += 1;
    }
}

// windowBits 15 + 32 reads both zlib and gzip; raw deflate (what some servers send as
// "deflate") is tried after.
bool inflateAll(const QByteArray &in, int windowBits, qint64 maxBytes, QByteArray *out)
{
    z_stream z {};
    if (inflateInit2(&z, windowBits) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    out->clear();
    int ret = Z_OK;
    while (ret == Z_OK) {
        const qsizetype had = out->size();
        // This is the same as had > maxBytes. Once more than maxBytes has come out, nothing more
        // is inflated, and the result is false because the stream has not ended.
        if (had + kChunk > maxBytes + kChunk)
            break;
        out->resize(had + kChunk);
        z.next_out = reinterpret_cast<Bytef *>(out->data() + had);
        z.avail_out = uInt(kChunk);
        ret = inflate(&z, Z_NO_FLUSH);
        out->resize(had + kChunk - qsizetype(z.avail_out));
        // Z_BUF_ERROR with no input left means the stream stops short. The loop ends, and false
        // follows because ret is not Z_STREAM_END.
        if (ret == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return ret == Z_STREAM_END && out->size() <= maxBytes;
}

} // namespace

bool httpBody(const QByteArray &block, const HttpHead &head, qint64 maxBytes, QByteArray *body, QString *error)
{
    QByteArray raw;
    // Chunking is undone before the content coding, since HTTP applies them in the reverse order.
    // On any failure BODY gets the bytes as they were before that step, and ERROR says why.
    if (head.field("Transfer-Encoding").toLower().contains("chunked")) {
        if (!dechunk(block, head.bodyOffset, maxBytes, &raw)) {
            *error = QStringLiteral("the chunked body is damaged");
            *body = raw;
            return false;
        }
    } else {
        raw = block.mid(head.bodyOffset);
    }
    const QByteArray coding = head.field("Content-Encoding").trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") {
        *body = raw;
        return true;
    }
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        // 15 + 32 lets zlib detect a zlib or gzip header; -15 reads raw deflate. Both are tried
        // for each of the three codings.
        if (inflateAll(raw, 15 + 32, maxBytes, body) || inflateAll(raw, -15, maxBytes, body))
            return true;
        *error = QStringLiteral("the %1 body does not inflate").arg(QString::fromLatin1(coding));
        *body = raw;
        return false;
    }
    *error = QStringLiteral("unknown content coding %1").arg(QString::fromLatin1(coding));
    *body = raw;
    return false;
}

// The file as a stream of bytes: decompressed member after member when it is gzip. A member
// never shares the output buffer with the next, so a position is always (member, bytes into it).
class Reader::Input
{
public:
    // Intact until fill() meets trouble. Any other value makes fill() return false until reset().
    enum Broken { Intact, Truncated, Corrupt, ReadFailed };

    ~Input()
    {
        if (m_zActive)
            inflateEnd(&m_z);
    }

    bool open(const QString &path, QString *error)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) {
            *error = m_file.errorString();
            return false;
        }
        unsigned char magic[3] = {0, 0, 0};
        // The first three bytes decide for the whole file: a file that starts with a gzip member
        // is read as gzip throughout. The 15 + 16 window accepts gzip headers only, and reset(0)
        // seeks back over the three bytes peeked.
        m_gzip = m_file.read(reinterpret_cast<char *>(magic), 3) == 3 && isGzipMagic(magic);
        if (m_gzip) {
            if (inflateInit2(&m_z, 15 + 16) != Z_OK) {
                *error = QStringLiteral("zlib could not be set up");
                return false;
            }
            m_zActive = true;
        }
        m_in.resize(size_t(kChunk));
        reset(0);
        return true;
    }

    // OFFSET becomes the member start, so in a gzip file it must be where a member begins; in a
    // plain file it may be any byte.
    void reset(qint64 offset)
    {
        m_file.seek(offset);
        m_inFileOffset = offset;
        m_out.clear();
        m_outPos = 0;
        m_memberStart = offset;
        m_memberProduced = 0;
        m_memberDone = false;
        m_broken = Intact;
        if (m_zActive) {
            inflateReset(&m_z);
            m_z.next_in = m_in.data();
            m_z.avail_in = 0;
        }
    }

    bool isGzip() const { return m_gzip; }
    qint64 fileSize() const { return m_file.size(); }
    qint64 filePosition() const { return m_file.pos(); }
    Broken broken() const { return m_broken; }
    qint64 memberStart() const { return m_memberStart; }
    bool memberDone() const { return m_memberDone; }

    Location here() const
    {
        // consumed counts the bytes handed out since the member or offset began. Example: a plain
        // file reset at 0 that has filled two 64 KiB chunks, with 1,000 bytes still unread, is at
        // (130,072, 0).
        const qint64 consumed = m_memberProduced - available();
        if (m_gzip)
            return {m_memberStart, consumed};
        return {m_memberStart + consumed, 0};
    }

    qsizetype available() const { return m_out.size() - m_outPos; }

    int peek()
    {
        if (!available() && !fill())
            return -1;
        return static_cast<unsigned char>(m_out.at(m_outPos));
    }

    // Through the next LF (CRLF or LF taken off). A line longer than CAP is consumed whole and
    // reported through *overlong, LINE then holding its start. False at the end with nothing read.
    bool readLine(QByteArray &line, int cap, bool *overlong)
    {
        line.clear();
        *overlong = false;
        bool any = false;
        // If the data ends without a LF, the bytes up to the end are returned as a line, and the
        // result is true when there were any.
        while (available() || fill()) {
            any = true;
            const char *begin = m_out.constData() + m_outPos;
            const qsizetype n = available();
            const char *lf = static_cast<const char *>(memchr(begin, '\n', size_t(n)));
            const qsizetype take = lf ? (lf - begin) : n;
            // Once a line is overlong, the rest of it up to the LF is consumed without being kept.
            if (!*overlong) {
                if (line.size() + take > cap) {
                    *overlong = true;
                    line.append(begin, std::max<qsizetype>(0, std::min<qsizetype>(take, cap - line.size())));
                } else {
                    line.append(begin, take);
                }
            }
            m_outPos += take;
            if (lf) {
                ++m_outPos;
                if (line.endsWith('\r'))
                    line.chop(1);
                return true;
            }
        }
        return any;
    }

    qint64 read(QByteArray &to, qint64 n)
    {
        qint64 done = 0;
        while (done < n && (available() || fill())) {
            const qsizetype take = qsizetype(std::min<qint64>(n - done, available()));
            to.append(m_out.constData() + m_outPos, take);
            m_outPos += take;
            done += take;
        }
        return done;
    }

    qint64 skip(qint64 n)
    {
        qint64 done = 0;
        while (done < n && (available() || fill())) {
            const qsizetype take = qsizetype(std::min<qint64>(n - done, available()));
            m_outPos += take;
            done += take;
        }
        return done;
    }

    // Drops what is left of the current member; the next read starts the next one.
    void skipMember()
    {
        // fill() sets m_memberDone when the member's stream ends, so the loop stops right after
        // the member's last piece, and the next line drops that piece. The following fill() starts
        // the next member. If the member is broken, fill() fails and the loop ends as well.
        while (!m_memberDone && (available() || fill()))
            m_outPos = m_out.size();
        m_outPos = m_out.size();
    }

    // The next gzip member header after the broken one, by scanning the file; false when none.
    bool resyncAfter(qint64 offset)
    {
        // Starts one byte past the broken member's start so its own header is not found again.
        qint64 at = offset + 1;
        m_file.seek(at);
        QByteArray carry;
        for (;;) {
            const QByteArray chunk = m_file.read(kChunk);
            if (chunk.isEmpty())
                return false;
            const QByteArray hay = carry + chunk;
            const qsizetype hit = hay.indexOf(QByteArray("\x1f\x8b\x08", 3));
            if (hit >= 0) {
                reset(at - carry.size() + hit);
                return true;
            }
            // The last two bytes carry into the next search so a header split across two reads is
            // still found; at - carry.size() + hit maps the hit back to a file offset.
            carry = hay.right(2);
            at += chunk.size();
        }
    }

private:
    bool fill()
    {
        // Refills only when everything buffered has been handed out.
        if (available())
            return true;
        if (m_broken != Intact)
            return false;
        m_out.clear();
        m_outPos = 0;
        if (!m_gzip) {
            m_out = m_file.read(kChunk);
            // An empty read counts as a failure only when there is an error and the file is not at
            // its end; a plain end just returns false.
            if (m_out.isEmpty() && m_file.error() != QFileDevice::NoError && !m_file.atEnd())
                m_broken = ReadFailed;
            m_memberProduced += m_out.size();
            return !m_out.isEmpty();
        }
        for (;;) {
            if (m_memberDone) {
                // At a member boundary, running out of input is a clean end. Otherwise the next
                // member starts at the file offset of the first unused input byte, and its byte
                // count starts over.
                if (m_z.avail_in == 0 && !readInput())
                    return false; // a clean end: the last member was whole
                m_memberStart = m_inFileOffset + (m_z.next_in - m_in.data());
                m_memberProduced = 0;
                m_memberDone = false;
                inflateReset(&m_z);
            }
            // Input that ends inside a member marks it Truncated.
            if (m_z.avail_in == 0 && !readInput()) {
                m_broken = Truncated;
                return false;
            }
            m_out.resize(kChunk);
            m_z.next_out = reinterpret_cast<Bytef *>(m_out.data());
            m_z.avail_out = uInt(kChunk);
            const int ret = inflate(&m_z, Z_NO_FLUSH);
            const qsizetype produced = kChunk - qsizetype(m_z.avail_out);
            m_out.resize(produced);
            m_memberProduced += produced;
            if (ret == Z_STREAM_END) {
                m_memberDone = true;
            } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
                m_broken = Corrupt;
                m_out.clear();
                return false;
            }
            // A pass may produce nothing, e.g. while inflate reads a header. The loop goes on
            // until bytes come out or the stream fails.
            if (produced > 0)
                return true;
        }
    }

    bool readInput()
    {
        // m_inFileOffset is the file offset of m_in's first byte; member starts are reckoned from
        // it.
        m_inFileOffset = m_file.pos();
        const qint64 n = m_file.read(reinterpret_cast<char *>(m_in.data()), qint64(m_in.size()));
        if (n < 0) {
            m_broken = ReadFailed;
            return false;
        }
        m_z.next_in = m_in.data();
        m_z.avail_in = uInt(n);
        return n > 0;
    }

    QFile m_file;
    bool m_gzip = false;
    z_stream m_z {};
    bool m_zActive = false;
    std::vector<Bytef> m_in;
    qint64 m_inFileOffset = 0;
    QByteArray m_out;
    qsizetype m_outPos = 0;
    qint64 m_memberStart = 0;
    qint64 m_memberProduced = 0;
    bool m_memberDone = false;
    Broken m_broken = Intact;
};

Reader::Reader(Limits limits)
    : m_limits(limits)
{
}

Reader::Reader()
    : Reader(Limits {})
{
}

Reader::~Reader() = default;

// Each open makes a new Input and clears the problems and the skipped count. A failed open leaves
// no Input, so later calls see the end or zero.
bool Reader::open(const QString &path)
{
    m_path = path;
    m_in = std::make_unique<Input>();
    m_problems.clear();
    m_skipped = 0;
    if (!m_in->open(path, &m_error)) {
        m_error = QStringLiteral("%1: %2").arg(path, m_error);
        m_in.reset();
        return false;
    }
    return true;
}

bool Reader::isCompressed() const
{
    return m_in && m_in->isGzip();
}
qint64 Reader::fileSize() const
{
    return m_in ? m_in->fileSize() : 0;
}
qint64 Reader::position() const
{
    return m_in ? m_in->filePosition() : 0;
}

void Reader::problem(const QString &text)
{
    // A damaged file could report a problem per line; the first few tell the story.
    if (m_problems.size() < 200)
        m_problems.append(text);
}

// After a broken gzip member: the next member, if any.
bool Reader::recover()
{
    const Input::Broken b = m_in->broken();
    if (b == Input::Intact)
        return true;
    const qint64 at = m_in->memberStart();
    problem(b == Input::Truncated ? QStringLiteral("offset %1: the gzip member is cut short").arg(at)
            : b == Input::Corrupt ? QStringLiteral("offset %1: the gzip member is corrupt").arg(at)
                                  : QStringLiteral("offset %1: the file cannot be read").arg(at));
    // Only a corrupt member is passed by, by scanning for the next gzip header. A truncated member
    // means the data ends there, and a read failure is not retried, so both end the reading.
    return b != Input::ReadFailed && b != Input::Truncated && m_in->resyncAfter(at);
}

Reader::Result Reader::next(Record &record)
{
    if (!m_in)
        return End;
    Input &in = *m_in;
    QByteArray line;
    bool overlong = false;
    // A damaged record is passed by: in a file compressed per record, to the next member; in
    // any other, to the next line that starts a record.
    bool scanning = false;
    bool breakCounted = false; // the record the stream broke in is counted already
    for (;;) {
        int c;
        // Blank lines between records are passed over. While scanning, whole lines are dropped
        // until one starts with 'W', the first byte of "WARC/".
        for (;;) {
            c = in.peek();
            if (c == '\r' || c == '\n')
                in.skip(1);
            else if (scanning && c >= 0 && c != 'W')
                in.readLine(line, m_limits.maxHeaderLine, &overlong);
            else
                break;
        }
        if (c < 0) {
            // When the stream broke, the record it broke in is counted once; breakCounted stops a
            // second count when damaged() has counted it already.
            if (in.broken() != Input::Intact) {
                if (!breakCounted)
                    ++m_skipped;
                breakCounted = false;
                if (recover()) {
                    scanning = false;
                    continue;
                }
            }
            return End;
        }
        // The position before the version line, which readAt() later resets the stream to.
        const Location at = in.here();
        auto damaged = [&](const QString &why) {
            ++m_skipped;
            breakCounted = in.broken() != Input::Intact;
            problem(QStringLiteral("offset %1: %2; record skipped").arg(at.member).arg(why));
            // In a gzip file, a damaged record at a member start is taken as compressed on its
            // own, so its whole member is dropped. Anywhere else the reader scans for the next
            // line that starts a record.
            if (in.isGzip() && at.skip == 0)
                in.skipMember();
            else
                scanning = true;
        };
        in.readLine(line, m_limits.maxHeaderLine, &overlong);
        if (!line.startsWith("WARC/")) {
            // While scanning, stray lines pass silently, so one damaged stretch gives a single
            // problem.
            if (!scanning)
                damaged(QStringLiteral("no WARC record starts here"));
            continue;
        }
        scanning = false;
        record = Record();
        record.at = at;
        record.version = line.trimmed();
        int total = 0;
        bool headerOk = true;
        while (headerOk) {
            if (!in.readLine(line, m_limits.maxHeaderLine, &overlong)) {
                damaged(QStringLiteral("the header is cut short"));
                headerOk = false;
                break;
            }
            if (overlong) {
                damaged(QStringLiteral("a header line is longer than %1 KB").arg(m_limits.maxHeaderLine / 1024));
                headerOk = false;
                break;
            }
            // total counts header bytes without their line ends and is checked against
            // maxHeaderBytes.
            total += int(line.size());
            if (total > m_limits.maxHeaderBytes) {
                damaged(QStringLiteral("the header is longer than %1 KB").arg(m_limits.maxHeaderBytes / 1024));
                headerOk = false;
                break;
            }
            if (line.isEmpty())
                break;
            if ((line.startsWith(' ') || line.startsWith('\t')) && !record.fields.isEmpty()) {
                record.fields.last().second += ' ' + line.trimmed();
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                damaged(QStringLiteral("a header line has no name"));
                headerOk = false;
                break;
            }
            record.fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        if (!headerOk)
            continue;
        bool ok = false;
        const qint64 length = record.field("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || length < 0) {
            damaged(QStringLiteral("no valid Content-Length"));
            continue;
        }
        if (!in.isGzip()) {
            // In a plain file, here() is the absolute offset after the header. A length that runs
            // past the file's end leaves no trustworthy place to find the next record, so reading
            // stops. Gzip files have no decompressed size to check, so the read below handles
            // them.
            const qint64 left = in.fileSize() - in.here().member;
            if (length > left) {
                ++m_skipped;
                problem(QStringLiteral("offset %1: the record's length (%2 bytes) runs past the end of the file "
                                       "(%3 bytes left); record skipped")
                            .arg(at.member)
                            .arg(length)
                            .arg(left));
                return End;
            }
        }
        // An oversized record is skipped over without being kept, and reading goes on after it
        // unless the stream ends first.
        if (length > m_limits.maxRecordBytes) {
            ++m_skipped;
            problem(QStringLiteral("offset %1: the record holds %2 bytes, more than the %3 bytes kept; record skipped")
                        .arg(at.member)
                        .arg(length)
                        .arg(m_limits.maxRecordBytes));
            if (in.skip(length) < length) {
                if (in.broken() != Input::Intact && recover())
                    continue;
                return End;
            }
            continue;
        }
        // Read in pieces: a length that lies costs no more memory than the bytes really there.
        const qint64 got = in.read(record.block, length);
        if (got < length) {
            ++m_skipped;
            record.block = QByteArray();
            // A short read from an intact stream means the data ended, so reading stops. A broken
            // gzip member is passed by through recover() instead.
            if (in.broken() != Input::Intact) {
                if (recover())
                    continue;
                return End;
            }
            problem(QStringLiteral("offset %1: the record's length (%2 bytes) runs past the end of the file "
                                   "(%3 bytes there); record skipped")
                        .arg(at.member)
                        .arg(length)
                        .arg(got));
            return End;
        }
        // The two CRLFs after the block; writers that leave them out are read all the same.
        for (int i = 0; i < 4 && ((c = in.peek()) == '\r' || c == '\n'); ++i)
            in.skip(1);
        return Got;
    }
}

bool Reader::readAt(const Location &at, Record &record)
{
    if (!m_in)
        return false;
    // In a gzip file this starts inflating at the member and then skips AT.skip decompressed
    // bytes; in a plain file AT.skip is 0.
    m_in->reset(at.member);
    if (m_in->skip(at.skip) < at.skip)
        return false;
    const int skippedBefore = m_skipped;
    // Fails when next() had to skip damage, or when the record it found starts anywhere but AT,
    // e.g. when AT points at blank lines that next() passes over.
    if (next(record) != Got || m_skipped != skippedBefore)
        return false;
    return record.at.member == at.member && record.at.skip == at.skip;
}

} // namespace kestrum::warc
