#include "store/Rendering.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrum::Rendering {

namespace {

// Linux refuses names longer than this many bytes; an extension leaves room for the title.
constexpr int kMaxNameBytes = 255;
constexpr int kMaxExtensionBytes = 32;

QString withSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

bool isInside(const QString &dir, const QString &path)
{
    return path.startsWith(withSlash(dir));
}

void skipResource(int docId, const QString &resName)
{
    DebugLog::writeLineNoThrow(QStringLiteral("Render: resource name refused, DocID=%1 ResName=%2").arg(docId).arg(resName));
}

} // namespace

void writeFileNoFollow(const QString &path, const QByteArray &bytes, bool replace)
{
    auto failed = [&path](int code) {
        const QString why = code == ELOOP ? QStringLiteral("a symbolic link stands where the file goes; it was not written")
                                          : QString::fromLocal8Bit(std::strerror(code));
        return Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why));
    };
    // The system would see the name only up to a NUL: never a file other than the one named.
    if (path.contains(QChar(0)))
        throw Error(QStringLiteral("%1: a file name cannot hold a NUL").arg(QDir::toNativeSeparators(path)));
    // Refused by the open itself, not checked beforehand: a link planted between a check and
    // the open would be followed.
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0)
        throw failed(errno);
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, std::size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw failed(code);
        }
        at += n;
    }
    if (::close(fd) != 0)
        throw failed(errno);
}

QString safeExtension(const QString &ext)
{
    QString out = ext;
    for (QChar &c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    return cutToUtf8Bytes(out, kMaxExtensionBytes);
}

QString documentFileName(const QString &title, int docId, int format, const QString &storedExt)
{
    const QString tail = QStringLiteral("_%1%2").arg(docId).arg(format == 1 ? QStringLiteral(".htm") : safeExtension(storedExt));
    // Whole characters of the title, as many as fit; the identifier keeps the name unique.
    return cutToUtf8Bytes(safeFileName(title), kMaxNameBytes - tail.toUtf8().size()) + tail;
}

QString resourcePath(const QString &targetDir, const QString &resName)
{
    QString name = resName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    // "C:x" and "C:/x" are drive paths elsewhere; here they would only be odd names, but a name
    // that was absolute where it came from is refused all the same.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return {};
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    // A part longer than a file name may be could never be written: refused like the rest, so
    // that one such name costs its file only, not the whole export.
    for (const QString &part : parts)
        if (part == QLatin1String("..") || part == QLatin1String(".") || part.toUtf8().size() > kMaxNameBytes)
            return {};
    const QString base = QDir::cleanPath(targetDir);
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    if (!isInside(base, path))
        return {};
    return path;
}

QString writeDocumentFiles(Connection &connection, int docId, const QString &targetDir)
{
    if (docId <= 0)
        return {};
    const QString target = withSlash(targetDir);
    if (!QDir().mkpath(target))
        throw Error(QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(target)));
    QString docPath;
    {
        Statement st(connection, QStringLiteral("SELECT FDocName, FDocExt, FFormat, FContent FROM TDoc WHERE FDocID=?1"));
        st.bind(1, docId);
        if (st.step()) {
            docPath = target + documentFileName(st.textValue(0), docId, st.intValue(2), st.textValue(1));
            // Never through a link planted in the folder: it would overwrite whatever it names.
            writeFileNoFollow(docPath, st.blobValue(3));
        }
    }
    // A link already in the target folder could point anywhere; resolved folders are checked
    // against the resolved target as well.
    const QString realTarget = QFileInfo(target).canonicalFilePath();
    Statement st(connection, QStringLiteral(
        "SELECT TDep.FResName, TRes.FRes FROM TRes INNER JOIN TDep ON TRes.FResID = TDep.FResID "
        "WHERE TDep.FDocID=?1 ORDER BY TDep.FID"));
    st.bind(1, docId);
    while (st.step()) {
        const QString resName = st.textValue(0);
        const QString path = resourcePath(target, resName);
        if (path.isEmpty()) {
            skipResource(docId, resName);
            continue;
        }
        // Check the deepest folder that already exists before creating anything below it.
        const QString folder = QFileInfo(path).path();
        QString existing = folder;
        while (!QFileInfo::exists(existing) && existing.size() > target.size())
            existing = QFileInfo(existing).path();
        const QString realExisting = QFileInfo(existing).canonicalFilePath();
        if ((realExisting != realTarget && !isInside(realTarget, realExisting)) || QFileInfo(path).isSymLink()) {
            skipResource(docId, resName);
            continue;
        }
        if (!QDir().mkpath(folder))
            throw Error(QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(folder)));
        writeFileNoFollow(path, st.blobValue(1));
    }
    return docPath;
}

} // namespace kestrum::Rendering
