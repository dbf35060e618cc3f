#pragma once
// The messages between the capture engine and kestrum-render: each is a JSON object in UTF-8,
// sent as four bytes of big-endian length and the object. A length over MaxFrameBytes is a broken
// peer, never a message: the reader gives up on the stream.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace kestrum::render {

// A snapshot holds the page as text; the page size limit of a capture is at most this.
constexpr qint64 MaxFrameBytes = qint64(512) * 1024 * 1024;

inline QByteArray frame(const QJsonObject &message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    out += body;
    return out;
}

// Takes one whole message off the front of BUFFER. Returns false while it is incomplete; sets
// BROKEN for a length past the bound or a body that is not a JSON object.
inline bool takeFrame(QByteArray &buffer, QJsonObject &message, bool &broken)
{
    broken = false;
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (qint64(length) > MaxFrameBytes) {
        broken = true;
        return false;
    }
    if (buffer.size() < 4 + qsizetype(length))
        return false;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(buffer.mid(4, length), &error);
    buffer.remove(0, 4 + qsizetype(length));
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        broken = true;
        return false;
    }
    message = doc.object();
    return true;
}

} // namespace kestrum::render
