#include "exchange/ExportToDisk.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Language.h"
#include "exchange/ExportNames.h"
#include "exchange/FolderSnapshot.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrum {

namespace {

void makeDir(const QString &dir)
{
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("%1: cannot create the directory").arg(QDir::toNativeSeparators(dir)));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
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
            writeFile(ExportNames::documentFile(dir, name, docId, docs.intValue(2), docs.textValue(3)),
                      docs.blobValue(4));
            ++counts.docsDone;

            resources.reset();
            resources.bind(1, docId);
            while (resources.step()) {
                const QString resName = resources.textValue(0);
                const QString path = ExportNames::resourceFile(dir, resName);
                if (path.isEmpty()) {
                    DebugLog::writeLineNoThrow(QStringLiteral("Export: resource name refused, DocID=%1 ResName=%2")
                                                   .arg(docId).arg(resName));
                    continue;
                }
                if (QFileInfo::exists(path))
                    continue;
                makeDir(QFileInfo(path).absolutePath());
                writeFile(path, resources.blobValue(1));
            }
        }
    }
    control.show(counts, QString());
    return counts;
}

} // namespace kestrum
