#include "exchange/ExportToDisk.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Language.h"
#include "exchange/ExportNames.h"
#include "exchange/FolderSnapshot.h"
#include "store/Connection.h"
#include "store/Rendering.h"
#include "store/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace kestrum {

namespace {

void makeDir(const QString &dir)
{
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("%1: cannot create the directory").arg(QDir::toNativeSeparators(dir)));
}

struct ExportedResource
{
    QString name;   // as the page refers to it, "temp.files\\a.gif"
    QString path;
    QByteArray bytes;
};

QList<ExportedResource> readResources(Statement &resources, int docId, const QString &dir)
{
    QList<ExportedResource> out;
    resources.reset();
    resources.bind(1, docId);
    while (resources.step()) {
        const QString name = resources.textValue(0);
        const QString path = ExportNames::resourceFile(dir, name);
        if (path.isEmpty()) {
            DebugLog::writeLineNoThrow(QStringLiteral("Export: resource name refused, DocID=%1 ResName=%2")
                                           .arg(docId).arg(name));
            continue;
        }
        out.append({name, path, resources.blobValue(1)});
    }
    return out;
}

bool differsOnDisk(const ExportedResource &res)
{
    const QFileInfo info(res.path);
    if (!info.exists())
        return false;
    if (info.size() != res.bytes.size())
        return true;
    QFile file(res.path);
    return !file.open(QIODevice::ReadOnly) || file.readAll() != res.bytes;
}

bool clashes(const QList<ExportedResource> &resources)
{
    return std::any_of(resources.begin(), resources.end(), differsOnDisk);
}

// "temp.files" of "temp.files\\a.gif"; empty for a name without a folder.
QString firstFolder(const QString &name)
{
    const auto sep = std::find_if(name.begin(), name.end(), [](QChar c) { return c == u'\\' || c == u'/'; });
    return sep != name.begin() && sep != name.end() ? name.left(sep - name.begin()) : QString();
}

// Renames the first folder of the page's resource names ("temp.files" becomes
// "temp_<id>.files", numbered further while taken) in the names and in the page's text.
void moveToOwnDirectory(QList<ExportedResource> &resources, QByteArray &content, const QString &dir, int docId)
{
    QSet<QString> prefixes;
    for (const ExportedResource &res : resources)
        prefixes.insert(firstFolder(res.name));
    prefixes.remove(QString());
    for (const QString &prefix : prefixes) {
        QString stem = prefix;
        if (stem.endsWith(QLatin1String(".files"), Qt::CaseInsensitive))
            stem.chop(6);
        QString renamed = QStringLiteral("%1_%2.files").arg(stem).arg(docId);
        for (int n = 1; QFileInfo::exists(dir + renamed); ++n)
            renamed = QStringLiteral("%1_%2_%3.files").arg(stem).arg(docId).arg(n);
        for (const char sep : {'\\', '/'})
            content.replace((prefix + QLatin1Char(sep)).toUtf8(), (renamed + QLatin1Char(sep)).toUtf8());
        for (ExportedResource &res : resources) {
            if (firstFolder(res.name) == prefix) {
                res.name = renamed + res.name.mid(prefix.size());
                res.path = ExportNames::resourceFile(dir, res.name);
            }
        }
    }
}

} // namespace

TExchangeCounts ExportFolderToDisk(int folderId, bool withSubFolders, Connection &connection,
                                   const QString &directory, const TExchangeControl &control)
{
    TExchangeCounts counts;
    control.show(counts, lang("Str_31"));
    if (control.cancelRequested()) {
        counts.cancelled = true;
        return counts;
    }
    const TFolderSnapshot tree = TFolderSnapshot::read(connection, folderId, withSubFolders);
    counts.foldersTotal = tree.folderTotal();
    counts.docsTotal = tree.documentTotal();

    // Every identifier and format the export reads is read once before anything is written: a
    // value out of range (a cabinet from elsewhere) ends the export before its first file, not
    // half-way through.
    {
        Statement ids(connection, QStringLiteral("SELECT FDocID, FFormat FROM TDoc WHERE FDirID=?1"));
        for (const TFolderSnapshot::Entry &entry : tree.entries) {
            ids.reset();
            ids.bind(1, entry.id);
            while (ids.step()) {
                ids.intValue(0);
                ids.intValue(1);
            }
        }
    }

    QString root = QDir::cleanPath(QDir(directory).absolutePath());
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');

    Statement folder(connection, QStringLiteral("SELECT FDirName FROM TDirectory WHERE FDirID=?1"));
    Statement docs(connection, QStringLiteral(
        "SELECT FDocID, FDocName, FFormat, FDocExt, FContent FROM TDoc WHERE FDirID=?1 ORDER BY FDocID"));
    Statement resources(connection, QStringLiteral(
        "SELECT TDep.FResName, TRes.FRes FROM TRes INNER JOIN TDep ON TRes.FResID = TDep.FResID "
        "WHERE TDep.FDocID=?1 ORDER BY TDep.FID"));

    QList<QString> dirs(tree.entries.size());
    for (qsizetype i = 0; i < tree.entries.size(); ++i) {
        const TFolderSnapshot::Entry &entry = tree.entries.at(i);
        folder.reset();
        folder.bind(1, entry.id);
        if (!folder.step())
            continue;   // gone meanwhile; its sub-folders have no directory to go into
        const QString parentDir = entry.parentIndex < 0 ? root : dirs.at(entry.parentIndex);
        if (parentDir.isEmpty())
            continue;
        const QString dir = ExportNames::folderDir(parentDir, folder.textValue(0));
        makeDir(dir);
        dirs[i] = dir;
        if (i > 0)
            ++counts.foldersDone;

        docs.reset();
        docs.bind(1, entry.id);
        while (docs.step()) {
            const int docId = docs.intValue(0);
            const QString name = docs.textValue(1);
            control.show(counts, name);
            if (control.cancelRequested()) {
                counts.cancelled = true;
                return counts;
            }
            QByteArray content = docs.blobValue(4);
            QList<ExportedResource> own = readResources(resources, docId, dir);
            // Pages of one folder share its resource directory. A resource is written once
            // when pages share it, but a different file under a name another page already
            // took would show that page's picture: such a page gets a directory of its own.
            if (docs.intValue(2) == 1 && clashes(own))
                moveToOwnDirectory(own, content, dir, docId);
            Rendering::writeFileNoFollow(
                ExportNames::documentFile(dir, name, docId, docs.intValue(2), docs.textValue(3)), content);
            ++counts.docsDone;
            for (const ExportedResource &res : own) {
                // Written once when pages share it; a link found there (even one to nothing) is
                // never written through.
                const QFileInfo info(res.path);
                if (info.exists() || info.isSymLink())
                    continue;
                makeDir(info.absolutePath());
                Rendering::writeFileNoFollow(res.path, res.bytes, false);
            }
        }
    }
    control.show(counts, QString());
    return counts;
}

} // namespace kestrum
