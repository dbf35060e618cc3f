/*
 * Builds WARC test input as plain bytes. warcRecord frames a block with version, type, a numbered
 * record ID, date, optional target URI and extra headers, ending with a Content-Length.
 * httpResponse builds an HTTP message to place in a record's block. gzipMember turns one piece
 * into a complete gzip member, so that members can be joined end to end.
 */
#pragma once
// Hand-made web archives for the WARC tests: records written byte by byte, each gzip member
// made with zlib, so every kind of damage can be laid down exactly where a test wants it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <zlib.h>

namespace kestrum::test {

inline QByteArray warcRecord(const QByteArray &type, const QByteArray &uri, const QByteArray &block,
    const QByteArray &date = "2024-05-01T10:00:00Z", const QByteArray &version = "WARC/1.1",
    const QList<QPair<QByteArray, QByteArray>> &extra = {})
{
    // Shared by every call in the process, so each record gets a different ID, and the IDs depend
    // on the order of the calls.
    static int serial = 0;
    // The counter fills the last twelve digits; the third call gives ...-000000000003.
    QByteArray r = version + "\r\nWARC-Type: " + type + "\r\nWARC-Record-ID: <urn:uuid:00000000-0000-0000-0000-"
        + QByteArray::number(++serial).rightJustified(12, '0') + ">\r\nWARC-Date: " + date + "\r\n";
    // An empty address leaves out the WARC-Target-URI line altogether.
    if (!uri.isEmpty())
        r += "WARC-Target-URI: " + uri + "\r\n";
    for (const auto &f : extra)
        r += f.first + ": " + f.second + "\r\n";
    // Content-Length counts only the block's bytes; the two CRLF pairs after it separate this
    // record from the next.
    r += "Content-Length: " + QByteArray::number(block.size()) + "\r\n\r\n" + block + "\r\n\r\n";
    return r;
}

inline QByteArray httpResponse(
    const QByteArray &body, const QByteArray &type = "text/html", int status = 200, const QByteArray &extraHeaders = QByteArray())
{
    return "HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

inline QByteArray gzipMember(const QByteArray &data)
{
    z_stream z {};
    // A window of 15 + 16 makes zlib write a gzip header and trailer instead of a zlib wrapper.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus a margin leaves room for the whole output, so one Z_FINISH call completes
    // the member.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer down to the bytes deflate actually wrote.
    out.resize(out.size() - int(z.avail_out));
    deflateEnd(&z);
    return out;
}

} // namespace kestrum::test
