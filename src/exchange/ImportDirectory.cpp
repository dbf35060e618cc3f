/*
 * Imports a directory tree in two passes. DirectoryWalk first creates one folder per directory,
 * each committed on its own, and collects the matching files with their target folder and format
 * while raising the totals. ImportDirectory then imports the collected files through a
 * TExchangeBatch, reporting progress and testing the cancel flag before each one. The walk and the
 * import share one TExchangeCounts, so a stop during the walk also skips the whole import loop.
 */
#include "exchange/ImportDirectory.h"

#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "exchange/ExchangeBatch.h"
#include "exchange/ImportFiles.h"
#include "exchange/ImportFormats.h"
#include "store/Connection.h"
#include "store/IdentifierSource.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace kestrum {

namespace {

// A file found by the walk, waiting to be imported into the folder created for its directory.
struct CollectedFile
{
    QString path;
    int folderId = 0;
    int format = -1;
};

class DirectoryWalk
{
public:
    DirectoryWalk(Connection &connection, IIdentifierSource &ids, const QStringList &extensions, bool withSubDirs,
                  const TExchangeControl &control, TExchangeCounts &counts)
        : m_connection(connection)
        , m_ids(ids)
        , m_withSubDirs(withSubDirs)
        , m_control(control)
        , m_counts(counts)
        , m_addFolder(connection, QStringLiteral(
              "INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FCreateTime, FModifyTime, FProperty) "
              "VALUES (?1, ?2, ?3, 100, ?4, ?4, 0)"))
    {
        // Entries are kept lower-cased and compared with "." plus the lower-cased suffix, so
        // ".HTM" in the list matches "a.htm" while "htm" without its dot matches nothing.
        for (const QString &ext : extensions)
            m_extensions.insert(ext.toLower());
    }

    // Depth first: a directory's folder row and its files are recorded before its sub-directories,
    // whose folders get this folder as their parent.
    void walk(const QString &dir, int parent)
    {
        // Whatever the progress callback did (a stop, the cabinet closed) is heard before the
        // folder is written.
        m_control.show(m_counts, lang("Str_33") + QLatin1Char('\n') + withTrailingSlash(dir));
        if (m_control.cancelRequested()) {
            m_counts.cancelled = true;
            return;
        }
        QString name = QDir(dir).dirName();
        if (name.isEmpty())
            name = QStringLiteral("/");   // the root of the file system
        // The folder row is committed at once, so it stays in the cabinet even when a later file
        // or directory fails.
        Transaction addingFolder(m_connection);
        const int folderId = m_ids.nextFolderId();
        m_addFolder.reset();
        m_addFolder.bindAll(folderId, parent, name, toOleDate(QDateTime::currentDateTime()));
        m_addFolder.exec();
        addingFolder.commit();
        ++m_counts.foldersDone;
        ++m_counts.foldersTotal;

        const QDir d(dir);
        const QFileInfoList files = d.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &file : files) {
            const QString ext = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix().toLower();
            if (!m_extensions.contains(ext))
                continue;
            // Files whose format is unknown (negative) are skipped and never counted in the total.
            const int format = ImportFormats::formatOf(file.fileName());
            if (format < 0)
                continue;
            m_files.append({file.filePath(), folderId, format});
            ++m_counts.docsTotal;
        }
        if (!m_withSubDirs)
            return;
        // Real directories only: links could lead in a circle; hidden ones are the system's.
        const QFileInfoList subDirs = d.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &sub : subDirs) {
            // A stop heard in a deeper call ends this loop too, because the flag lives in the
            // shared counts.
            if (m_counts.cancelled)
                return;
            // Directories that cannot be listed or entered are passed over instead of failing the
            // walk.
            if (!sub.isReadable() || !sub.isExecutable())
                continue;
            walk(sub.filePath(), folderId);
        }
    }

    const QList<CollectedFile> &files() const { return m_files; }

private:
    Connection &m_connection;
    IIdentifierSource &m_ids;
    bool m_withSubDirs;
    const TExchangeControl &m_control;
    TExchangeCounts &m_counts;
    Statement m_addFolder;
    QSet<QString> m_extensions;
    QList<CollectedFile> m_files;
};

} // namespace

TExchangeCounts ImportDirectory(int targetParent, Connection &connection, IIdentifierSource &ids,
                                const QString &directory, const QStringList &extensions, bool withSubDirs,
                                const TExchangeControl &control, int inlineLimit)
{
    TExchangeCounts counts;
    const QFileInfo root(directory);
    if (!root.isDir())
        throw Error(QStringLiteral("%1: not a directory").arg(QDir::toNativeSeparators(directory)));
    // The cleaned absolute path is both where the walk starts and the link root of every file
    // import, so pages may link any file below it.
    const QString rootPath = QDir::cleanPath(root.absoluteFilePath());

    DirectoryWalk walk(connection, ids, extensions, withSubDirs, control, counts);
    walk.walk(rootPath, targetParent);
    // The batch begins after the walk, so only the document imports are grouped into shared
    // commits; the folders are already committed.
    TExchangeBatch batch(connection);
    for (const CollectedFile &file : walk.files()) {
        control.show(counts, QDir::toNativeSeparators(file.path));
        // counts.cancelled covers a stop heard during the walk: the folders then exist but no file
        // is imported.
        if (counts.cancelled || control.cancelRequested()) {
            counts.cancelled = true;
            break;
        }
        batch.begin();
        ImportFile(connection, ids, file.folderId, file.path, file.format, rootPath, inlineLimit);
        batch.documentDone();
        ++counts.docsDone;
    }
    // Commits whatever the batch still holds, after the last file or after a stop.
    batch.commit();
    control.show(counts, QString());
    return counts;
}

} // namespace kestrum
