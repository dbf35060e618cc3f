#pragma once
// Reads WARC files (1.0 and 1.1), plain or compressed with gzip (one member per record, as the
// archiving tools write them, or one member for the whole file), one record at a time. Nothing
// is held but the record being read: memory stays bounded by the largest record kept, and a
// record over the cap is streamed past and counted. Damage is reported by offset and read past
// where the format allows it (the next gzip member, or the next "WARC/" line of a plain file):
// a header line over 64 KB, a record without a length, a gzip member cut short or corrupt, a
// record whose length runs past the end of the file.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrum::warc {

// Where a record begins: the file offset of its gzip member (of the record itself in a plain
// file) and the bytes of that member's decompressed stream before it (0 when gzip is per record).
struct Location
{
    qint64 member = 0;
    qint64 skip = 0;
};

using Fields = QList<QPair<QByteArray, QByteArray>>;

// A field's value by name, without regard to ASCII case; null when absent.
QByteArray fieldValue(const Fields &fields, const QByteArray &name);

struct Record
{
    Location at;
    QByteArray version; // "WARC/1.0", "WARC/1.1"
    Fields fields;
    QByteArray block;

    QByteArray field(const QByteArray &name) const { return fieldValue(fields, name); }
    QByteArray type() const; // WARC-Type, lower case
    QString targetUri() const; // WARC-Target-URI, without the angle brackets some writers add
    QDateTime date() const; // WARC-Date, UTC; invalid when absent or malformed
    QByteArray recordId() const { return field("WARC-Record-ID"); }
};

// An HTTP message head at the start of a response block.
struct HttpHead
{
    int status = 0;
    Fields fields;
    qsizetype bodyOffset = 0; // where the body starts in the block
    QByteArray field(const QByteArray &name) const { return fieldValue(fields, name); }
};

// The head of an HTTP response in BLOCK; false when the block does not start as one.
bool parseHttpResponse(const QByteArray &block, HttpHead *head);
// The body as the server meant it: chunked transfer coding and gzip or deflate content coding
// taken off. False (with ERROR) when either is damaged; BODY then holds what could be had.
bool httpBody(const QByteArray &block, const HttpHead &head, qint64 maxBytes, QByteArray *body, QString *error);
// "text/html" of "text/HTML; charset=UTF-8"; the charset (lower case) into CHARSET when given.
QByteArray mediaType(const QByteArray &contentType, QByteArray *charset = nullptr);

class Reader
{
public:
    struct Limits
    {
        qint64 maxRecordBytes = qint64(256) * 1024 * 1024; // a larger block is skipped
        int maxHeaderLine = 64 * 1024;
        int maxHeaderBytes = 1024 * 1024; // all of a record's header lines
    };
    enum Result { Got, End };

    explicit Reader(Limits limits);
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // False with error() when the file cannot be opened or read.
    bool open(const QString &path);
    // The next well-formed record, or End. Damaged or oversized records on the way are skipped,
    // each counted and described in problems().
    Result next(Record &record);
    // The record at AT (an earlier Record::at) into RECORD; false when it is not there intact.
    bool readAt(const Location &at, Record &record);

    bool isCompressed() const;
    qint64 fileSize() const;
    qint64 position() const; // compressed bytes read so far, for progress
    int skipped() const { return m_skipped; }
    const QStringList &problems() const { return m_problems; }
    QString error() const { return m_error; }
    const Limits &limits() const { return m_limits; }

private:
    class Input;
    void problem(const QString &text);
    bool recover();

    Limits m_limits;
    std::unique_ptr<Input> m_in;
    QString m_path;
    QString m_error;
    QStringList m_problems;
    int m_skipped = 0;
};

} // namespace kestrum::warc
