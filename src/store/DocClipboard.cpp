/*
 * Turns a TKS_CB_DOC into bytes and back. The layout is a fixed marker and version, the cabinet
 * path, the identifier count, and then each identifier as a 32-bit integer. Both directions use
 * QDataStream at one fixed stream version, so writer and reader agree on the layout; fromBytes
 * reads the fields in the same order and refuses any mismatch.
 */
#include "store/DocClipboard.h"

#include <QDataStream>
#include <QIODevice>

namespace kestrum {

namespace {
constexpr quint32 Magic = 0x4b53'4344;   // "KSCD"
constexpr quint16 Version = 1;
// A clipboard payload is ours, but it may have been cut short or written by something else:
// never trust its count with a huge allocation.
constexpr quint32 MaxIds = 50'000'000;
} // namespace

QString TKS_CB_DOC::mimeType()
{
    return QStringLiteral("application/x-kestrum-document");
}

QByteArray TKS_CB_DOC::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << Magic << Version << cabinetPath << static_cast<quint32>(docIds.size());
    for (qint32 id : docIds)
        out << id;
    return bytes;
}

std::optional<TKS_CB_DOC> TKS_CB_DOC::fromBytes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != Magic || version != Version)
        return std::nullopt;
    TKS_CB_DOC record;
    quint32 count = 0;
    in >> record.cabinetPath >> count;
    // Each identifier takes 4 bytes, so a count whose identifiers could not fit in the whole
    // payload is refused before reserve: a count of 1,000,000 in a 100-byte payload would need
    // 4,000,000 bytes.
    if (in.status() != QDataStream::Ok || count > MaxIds
        || static_cast<qint64>(count) * 4 > bytes.size())
        return std::nullopt;
    record.docIds.reserve(static_cast<qsizetype>(count));
    for (quint32 i = 0; i < count; ++i) {
        qint32 id = 0;
        in >> id;
        record.docIds.append(id);
    }
    // Bytes left over after the last identifier also mean the payload was not written by toBytes.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return record;
}

} // namespace kestrum
