#pragma once
// Writes a WARC 1.1 file compressed per record (".warc.gz"): each record one gzip member, so any
// reader can seek to a record. Records go to disk as they come (nothing of the file is held) into
// FILE.part, which becomes FILE only when finish() succeeds: a stopped or failed export leaves no
// half file under the chosen name. Block and payload digests are SHA-1 in base 32, as the
// archiving tools write and check them.

#include "exchange/warc/WarcReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <memory>

namespace kestrum::warc {

// "sha1:" and the base 32 form of the digest of DATA.
QByteArray sha1Digest(const QByteArray &data);

class Writer
{
public:
    explicit Writer(const QString &path, int level = 1);
    ~Writer(); // drops the part file when finish() was not reached
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void open(); // throws Error
    // Writes one record whose block is HEAD followed by BODY (HEAD empty for non-HTTP blocks);
    // WARC-Payload-Digest is added when HEAD is given. Returns its WARC-Record-ID. Throws Error.
    QByteArray write(const QByteArray &type, const QString &uri, const QDateTime &date, const QByteArray &contentType,
        const QByteArray &head, const QByteArray &body, const Fields &extra = {});
    void finish(); // throws Error
    qint64 bytesWritten() const { return m_written; }

private:
    void deflateOut(const QByteArray &data, bool last);

    QString m_path;
    QFile m_file;
    int m_level;
    struct Zip;
    std::unique_ptr<Zip> m_zip;
    QByteArray m_buffer;
    qint64 m_written = 0;
    bool m_finished = false;
};

} // namespace kestrum::warc
