/*
 * Writes gzip-compressed WARC 1.1 records through one zlib stream, reset before each record so
 * every record becomes its own gzip member. open() creates the part file and sets up zlib, and
 * write() must follow it. Each write() builds the header and digests, picks a compression level,
 * and sends header, head, body and terminator through deflateOut() to disk. finish() then renames
 * the part file into place.
 */
#include "exchange/warc/WarcWriter.h"

#include "core/Error.h"

#include <QCryptographicHash>
#include <QUuid>
#include <zlib.h>

namespace kestrum::warc {

namespace {

// Base 32 over the alphabet A–Z then 2–7, five bits per character, padded with '=' to a multiple
// of eight. A 20-byte SHA-1 digest is 160 bits, exactly 32 characters with no padding; one byte
// gives 2 characters and six '='.
QByteArray base32(const QByteArray &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        // At most 12 unread bits remain after a byte is added, so losing older bits off the top of
        // the 32-bit buffer loses nothing.
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out.append(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out.append(alphabet[(buffer << (5 - bits)) & 31]);
    while (out.size() % 8)
        out.append('=');
    return out;
}

QByteArray warcDate(const QDateTime &date)
{
    // An invalid date stands for now; the text is always UTC with milliseconds and a trailing Z.
    const QDateTime d = (date.isValid() ? date : QDateTime::currentDateTimeUtc()).toUTC();
    return d.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1();
}

} // namespace

QByteArray sha1Digest(const QByteArray &data)
{
    return "sha1:" + base32(QCryptographicHash::hash(data, QCryptographicHash::Sha1));
}

struct Writer::Zip
{
    z_stream z {};
    // Set only after deflateInit2 succeeds, so the destructor never ends a stream that was not
    // started.
    bool active = false;
    ~Zip()
    {
        if (active)
            deflateEnd(&z);
    }
};

Writer::Writer(const QString &path, int level)
    : m_path(path)
    , m_file(path + QStringLiteral(".part"))
    , m_level(level)
    , m_zip(std::make_unique<Zip>())
{
}

Writer::~Writer()
{
    if (!m_finished && m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

void Writer::open()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
    // Window bits 15 + 16 make zlib write a gzip header and trailer instead of a zlib one.
    if (deflateInit2(&m_zip->z, m_level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error(QStringLiteral("zlib could not be set up"));
    m_zip->active = true;
    m_buffer.resize(256 * 1024);
}

void Writer::deflateOut(const QByteArray &data, bool last)
{
    z_stream &z = m_zip->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    int ret = Z_OK;
    // A full output buffer means zlib may hold more output, so the loop repeats; on the last piece
    // it runs until Z_STREAM_END, when the gzip trailer is out.
    do {
        z.next_out = reinterpret_cast<Bytef *>(m_buffer.data());
        z.avail_out = uInt(m_buffer.size());
        ret = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        const qint64 n = m_buffer.size() - qint64(z.avail_out);
        if (n > 0 && m_file.write(m_buffer.constData(), n) != n)
            throw Error(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
        // Compressed bytes, reported by bytesWritten().
        m_written += n;
    } while (z.avail_out == 0 || (last && ret != Z_STREAM_END));
}

QByteArray Writer::write(const QByteArray &type, const QString &uri, const QDateTime &date, const QByteArray &contentType,
    const QByteArray &head, const QByteArray &body, const Fields &extra)
{
    const QByteArray id = "<urn:uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '>';
    QCryptographicHash block(QCryptographicHash::Sha1);
    // The block digest covers head and body, the bytes counted in Content-Length; the payload
    // digest covers the body alone.
    block.addData(head);
    block.addData(body);
    QByteArray header
        = "WARC/1.1\r\nWARC-Type: " + type + "\r\nWARC-Record-ID: " + id + "\r\nWARC-Date: " + warcDate(date) + "\r\n";
    if (!uri.isEmpty())
        header += "WARC-Target-URI: " + uri.toUtf8() + "\r\n";
    for (const auto &f : extra)
        header += f.first + ": " + f.second + "\r\n";
    if (!contentType.isEmpty())
        header += "Content-Type: " + contentType + "\r\n";
    header += "WARC-Block-Digest: sha1:" + base32(block.result()) + "\r\n";
    if (!head.isEmpty())
        header += "WARC-Payload-Digest: " + sha1Digest(body) + "\r\n";
    header += "Content-Length: " + QByteArray::number(head.size() + body.size()) + "\r\n\r\n";
    // A reset starts a new gzip member, so each record can be decompressed alone from its offset.
    deflateReset(&m_zip->z);
    // Pictures, archives and fonts are compressed already: deflating them again costs time and
    // gains nothing, so their members are stored.
    HttpHead http;
    const QByteArray payloadType
        = (!head.isEmpty() && parseHttpResponse(head, &http)) ? mediaType(http.field("Content-Type")) : mediaType(contentType);
    // For an HTTP record the type comes from the response head. SVG and BMP compress well, so
    // 'image/png' is stored but 'image/svg+xml' is deflated.
    const bool packed = (payloadType.startsWith("image/") && !payloadType.contains("svg") && !payloadType.contains("bmp"))
        || payloadType.startsWith("font/") || payloadType.contains("zip") || payloadType.startsWith("video/")
        || payloadType.startsWith("audio/");
    deflateParams(&m_zip->z, packed ? 0 : m_level, Z_DEFAULT_STRATEGY);
    deflateOut(header, false);
    deflateOut(head, false);
    deflateOut(body, false);
    // Z_FINISH closes the member with its gzip trailer.
    deflateOut(QByteArrayLiteral("\r\n\r\n"), true);
    return id;
}

void Writer::finish()
{
    if (!m_file.flush())
        throw Error(QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString()));
    m_file.close();
    // QFile::rename does not replace an existing file, so one under the target name is removed
    // first.
    QFile::remove(m_path);
    if (!QFile::rename(m_file.fileName(), m_path))
        throw Error(QStringLiteral("%1: cannot be renamed to %2").arg(m_file.fileName(), m_path));
    m_finished = true;
}

} // namespace kestrum::warc
