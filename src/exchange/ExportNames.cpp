#include "exchange/ExportNames.h"

#include "core/Helpers.h"
#include "store/Rendering.h"

#include <QFileInfo>

namespace kestrum::ExportNames {

namespace {

// Linux refuses names longer than this many bytes; "(99999)" and an extension must still fit.
constexpr int kMaxNameBytes = 255;

} // namespace

QString folderDir(const QString &parentDir, const QString &name)
{
    QString safe = cutToUtf8Bytes(safeFileName(name), kMaxNameBytes - 16);
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe = QStringLiteral("_");
    // A dangling symbolic link does not "exist", yet creating the directory would follow it.
    auto taken = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    const QString base = parentDir + safe;
    if (!taken(base))
        return base + QLatin1Char('/');
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1(%2)").arg(base).arg(i);
        if (!taken(candidate))
            return candidate + QLatin1Char('/');
    }
}

QString documentFile(const QString &dir, const QString &docName, int docId, int format, const QString &storedExt)
{
    const QString tail = QStringLiteral("(%1)%2").arg(docId).arg(format == 1 ? QStringLiteral(".htm") : Rendering::safeExtension(storedExt));
    return dir + cutToUtf8Bytes(safeFileName(docName), kMaxNameBytes - int(tail.toUtf8().size())) + tail;
}

QString resourceFile(const QString &dir, const QString &resName)
{
    // The same containment as when a document is rendered for the browser pane.
    return Rendering::resourcePath(dir, resName);
}

} // namespace kestrum::ExportNames
