#pragma once
// The extension's "capture this page" on its port: a snapshot of the tab as the user sees it,
// sent in pieces small enough for native messaging, written into the spool as they arrive.
//
//   {"type":"snapshot-begin","url":…,"title":…,"charset":"utf-8","parts":N,"size":BYTES}
//   {"type":"snapshot-part","kind":"page"|"resource","url":… (a resource's),"data":BASE64}  × N
//   {"type":"snapshot-end"}
//
// A page or a resource larger than one message comes as consecutive parts of the same kind and
// address. Every message is answered, so the extension sends the next one only once the host
// has written the last: {"ok":true} or {"ok":false,"error":…}. After a refusal nothing of that
// snapshot is left in the spool and its further parts are refused as out of order.

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

namespace kestrum::spool {
class TSpoolWriter;
}

namespace kestrum::nativehost {

// Messages of one snapshot at most; the extension sends a few thousand resources at most.
constexpr int kMaxSnapshotParts = 100000;

class TSnapshotStream
{
public:
    TSnapshotStream();
    ~TSnapshotStream();
    TSnapshotStream(const TSnapshotStream &) = delete;
    TSnapshotStream &operator=(const TSnapshotStream &) = delete;

    // Whether MESSAGE is one of the snapshot's ("snapshot-…").
    static bool isSnapshotMessage(const QJsonObject &message);

    // Takes one message and returns the answer. Once "end" completed the snapshot, *ENTRY is the
    // spool entry's name to hand to Kestrum (the answer is then the caller's to give).
    QJsonObject take(const QJsonObject &message, std::optional<QString> *entry);

    bool isOpen() const;

private:
    QJsonObject refuse(const QString &error);

    std::unique_ptr<spool::TSpoolWriter> m_writer;
    int m_declaredParts = 0;
    qint64 m_declaredSize = 0;
    int m_parts = 0;
    qint64 m_size = 0;
};

} // namespace kestrum::nativehost
