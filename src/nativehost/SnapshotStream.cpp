/*
 * Drives the begin/part/end exchange of one snapshot at a time, with a TSpoolWriter that exists
 * only while a snapshot is open. take() dispatches on the message type. "begin" checks the
 * address, charset and declared sizes, opens the writer and resets the running counts. Each "part"
 * is counted, decoded from base64, checked against the declared size and appended. "end" finishes
 * only when parts and bytes match what was declared. Any refusal drops the writer, so the rest of
 * that snapshot finds nothing open.
 */
#include "SnapshotStream.h"

#include "NativeMessage.h"
#include "capture/SnapshotSpool.h"

#include <QJsonValue>

namespace kestrum::nativehost {

namespace {

QJsonObject accepted()
{
    // The one answer every accepted message gets.
    return {{QStringLiteral("ok"), true}};
}

QString sizeLimitText()
{
    // The limit is shown in whole megabytes, rounded down.
    return QStringLiteral("the snapshot is larger than %1 MB").arg(spool::MaxSnapshotBytes / (1024 * 1024));
}

} // namespace

TSnapshotStream::TSnapshotStream() = default;
TSnapshotStream::~TSnapshotStream() = default; // the writer removes an entry left unfinished

bool TSnapshotStream::isSnapshotMessage(const QJsonObject &message)
{
    return message.value(QStringLiteral("type")).toString().startsWith(QLatin1String("snapshot-"));
}

bool TSnapshotStream::isOpen() const
{
    return m_writer && m_writer->isOpen();
}

QJsonObject TSnapshotStream::refuse(const QString &error)
{
    // Dropping the writer discards the unfinished entry and makes isOpen() false, so the
    // snapshot's later parts are refused as not begun.
    m_writer.reset();
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject TSnapshotStream::take(const QJsonObject &message, std::optional<QString> *entry)
{
    // Cleared first, so only a completed "end" leaves a name behind.
    entry->reset();
    const QString type = message.value(QStringLiteral("type")).toString();
    QString error;
    if (type == QLatin1String("snapshot-begin")) {
        // Refusing a second "begin" also abandons the snapshot already open, through refuse().
        if (isOpen())
            return refuse(QStringLiteral("a snapshot began before the last one ended"));
        const QString url = message.value(QStringLiteral("url")).toString();
        if (!isAcceptedAddress(url, &error))
            return refuse(error);
        // A missing charset counts as UTF-8, and the comparison ignores case, so "UTF-8" passes.
        const QString charset = message.value(QStringLiteral("charset")).toString(QStringLiteral("utf-8"));
        if (charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
            return refuse(QStringLiteral("the page must come as UTF-8"));
        // A missing or non-integer value reads as -1 and fails the check below.
        const qint64 size = message.value(QStringLiteral("size")).toInteger(-1);
        const qint64 parts = message.value(QStringLiteral("parts")).toInteger(-1);
        if (size < 0 || parts < 1 || parts > kMaxSnapshotParts)
            return refuse(QStringLiteral("the snapshot does not say its size and parts"));
        if (size > spool::MaxSnapshotBytes)
            return refuse(sizeLimitText());
        m_writer = std::make_unique<spool::TSpoolWriter>();
        if (!m_writer->begin(url, cleanTitle(message.value(QStringLiteral("title")).toString()), &error))
            return refuse(error);
        // parts is at most kMaxSnapshotParts here, so it fits an int.
        m_declaredParts = int(parts);
        m_declaredSize = size;
        m_parts = 0;
        m_size = 0;
        return accepted();
    }
    if (!isOpen())
        return refuse(QStringLiteral("a part of a snapshot that was not begun"));
    if (type == QLatin1String("snapshot-part")) {
        // The part is counted before any other check, so part N+1 is refused even when it is
        // otherwise sound.
        if (++m_parts > m_declaredParts)
            return refuse(QStringLiteral("the snapshot has more parts than it said"));
        const QString kind = message.value(QStringLiteral("kind")).toString();
        const QString url = message.value(QStringLiteral("url")).toString();
        // Only a resource's address is checked; a page part may carry any url.
        if (kind == QLatin1String("resource") && !isAcceptedAddress(url, &error))
            return refuse(error);
        const QJsonValue data = message.value(QStringLiteral("data"));
        if (!data.isString())
            return refuse(QStringLiteral("a part without data"));
        // Characters outside Latin-1 turn into '?', which the aborting decoder rejects.
        const QByteArray::FromBase64Result result
            = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return refuse(QStringLiteral("a part whose data is not base64"));
        const QByteArray &decoded = result.decoded;
        // With 1000 bytes declared and 900 received, a 200-byte part makes 1100 and is refused;
        // the size-limit text is chosen only when 1100 also exceeds MaxSnapshotBytes.
        if (m_size + decoded.size() > m_declaredSize)
            return refuse(m_size + decoded.size() > spool::MaxSnapshotBytes
                    ? sizeLimitText()
                    : QStringLiteral("the snapshot is larger than it said"));
        // The writer checks the kind, refuses a resource sent twice, and bounds the whole.
        if (!m_writer->append(kind, url, decoded, &error))
            return refuse(error);
        // Added only after append succeeded, so the total counts written bytes only.
        m_size += decoded.size();
        return accepted();
    }
    if (type == QLatin1String("snapshot-end")) {
        // Both counts must match exactly; missing parts or bytes abandon the snapshot.
        if (m_parts != m_declaredParts || m_size != m_declaredSize)
            return refuse(QStringLiteral("the snapshot was cut short"));
        std::optional<QString> name = m_writer->finish(&error);
        // The writer is released whether finish succeeds or not, so the stream is closed before
        // the answer goes out.
        m_writer.reset();
        if (!name)
            return refuse(error);
        *entry = std::move(name);
        return accepted();
    }
    // An unknown "snapshot-" type while a snapshot is open abandons that snapshot too.
    return refuse(QStringLiteral("unknown snapshot message"));
}

} // namespace kestrum::nativehost
