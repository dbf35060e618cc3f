#pragma once
// The clipboard record of copied documents: the cabinet they come from and their identifiers in
// selection order. The engine only turns it into bytes and back; the windows put those bytes on
// the system clipboard under mimeType().

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace kestrum {

struct TKS_CB_DOC
{
    QString cabinetPath;
    QList<qint32> docIds;

    static QString mimeType();   // "application/x-kestrum-document"

    QByteArray toBytes() const;
    // nullopt for anything this program did not write (foreign, truncated or damaged data).
    static std::optional<TKS_CB_DOC> fromBytes(const QByteArray &bytes);
};

} // namespace kestrum
