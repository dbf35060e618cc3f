#include "Migration.h"

#include "OldCabinet.h"
#include "TableCopy.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "core/SecretWipe.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/vfs/CabinetVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kestrum {
namespace {

const QString CurrentVersion = QStringLiteral("1.0.9");
constexpr int FirstUserFolder = 11;

// Equal names without regard to case, or two names of one file (a link, "./", "..").
bool sameFile(const QString &a, const QString &b)
{
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0
           && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString readVersion(const QString &path, const QString &password = QString())
{
    OldCabinet cabinet;
    cabinet.open(path, password);
    return cabinet.layoutVersion();
}

// The new cabinet is built under a temporary name beside its final place, so a failure halfway
// never leaves a cabinet that looks complete, and a file being replaced survives a failure.
QString partPattern(const QFileInfo &target)
{
    return QStringLiteral(".%1.XXXXXX.part").arg(target.fileName());
}

// A run that was killed leaves its part file, with the WAL and index beside it, up to the
// cabinet's size; the next run for the same cabinet removes them.
void removeStaleParts(const QFileInfo &target)
{
    QDir dir = target.absoluteDir();
    const QString pattern = QRegularExpression::escape(partPattern(target)).replace(QStringLiteral("XXXXXX"), QStringLiteral(".{6}"));
    const QRegularExpression stale(QRegularExpression::anchoredPattern(pattern + QStringLiteral("(-wal|-shm|-journal)?")));
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (stale.match(name).hasMatch())
            dir.remove(name);
    }
}

void copyTemplateTo(const QString &templateFile, QTemporaryFile &target)
{
    QFile source(templateFile);
    if (!source.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(templateFile, source.errorString()));
    if (!target.open())
        throw Error(QStringLiteral("%1: %2").arg(target.fileTemplate(), target.errorString()));
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            throw Error(QStringLiteral("%1: %2").arg(templateFile, source.errorString()));
        if (target.write(chunk) != chunk.size())
            throw Error(QStringLiteral("%1: %2").arg(target.fileName(), target.errorString()));
    }
    if (!target.flush())
        throw Error(QStringLiteral("%1: %2").arg(target.fileName(), target.errorString()));
    target.close();
    // Like any file the user saves, not the temporary file's private mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(target.fileName()).constData(), 0666 & ~mask);
}

// A protected cabinet's rows must never come out of the update in clear, not even in the part
// file: the template is copied into it encrypted, with the old cabinet's password and
// key-derivation cost, before a single row is written. The file stays private to its owner.
void copyTemplateProtected(const QString &templateFile, QTemporaryFile &target, const QString &oldPath,
                           const QString &password)
{
    if (!target.open())
        throw Error(QStringLiteral("%1: %2").arg(target.fileTemplate(), target.errorString()));
    target.close();
    cabvfs::KdfParams kdf = cabvfs::KdfParams::production();
    QFile old(oldPath);
    cabvfs::Page1Header header {};
    if (old.open(QIODevice::ReadOnly)) {
        const QByteArray page = old.read(cabvfs::kPageSize);
        if (cabvfs::parsePage1(reinterpret_cast<const unsigned char *>(page.constData()),
                               static_cast<std::size_t>(page.size()), &header)
            && header.kdf.isSane())
            kdf = header.kdf;
    }
    std::string secret = password.toStdString();
    try {
        cabvfs::writeProtectedCopy(QFile::encodeName(templateFile).toStdString(),
                                   QFile::encodeName(target.fileName()).toStdString(), secret, kdf);
    } catch (const cabvfs::VfsError &e) {
        wipeSecret(secret);
        throw Error(QStringLiteral("%1: %2").arg(target.fileName(), QString::fromUtf8(e.what())));
    }
    wipeSecret(secret);
}

struct MigrationCancelled
{
};

void runRoutine(int routine, OldCabinet &old, const QString &newPath, const QString &password,
                const MigrationHooks &hooks)
{
    Connection target;
    target.open(newPath, password);
    Statement(target, QStringLiteral("delete from TDirectory where FDirID>=?1")).bind(1, FirstUserFolder).exec();

    const QList<CopiedTable> tables = copiedTables(routine);
    qint64 total = 0;
    for (const CopiedTable &t : tables)
        total += old.rowCount(t.table, t.minFolder);
    qint64 count = 0;
    const double now = toOleDate(QDateTime::currentDateTime());
    const auto rowCopied = [&] {
        if (hooks.cancel && hooks.cancel->load())
            throw MigrationCancelled();
        ++count;
        if (hooks.progress)
            hooks.progress(static_cast<int>(count), static_cast<int>(total),
                           static_cast<int>(qMin<qint64>(100, count * 100 / qMax<qint64>(total, 1))));
    };
    for (const CopiedTable &t : tables)
        copyTable(old, target, t, now, rowCopied);
    target.close();
}

struct ProgressScope
{
    explicit ProgressScope(const MigrationHooks &h) : hooks(h)
    {
        if (hooks.copyStarted)
            hooks.copyStarted();
    }
    ~ProgressScope()
    {
        if (hooks.copyFinished)
            hooks.copyFinished();
    }
    const MigrationHooks &hooks;
};

} // namespace

QString defaultTemplatePath()
{
    const QString appPath = RegistryKey(RegistryKey::LocalMachine).textOr(QStringLiteral("App Path"), QString());
    const QString folder = appPath.trimmed().isEmpty() ? Paths::programDir() : appPath.trimmed();
    return QDir(folder).filePath(QStringLiteral("template.tcb"));
}

MigrationOutcome migrate(const QString &oldCabinet, const QString &newCabinet,
                         const QString &templateFile, const MigrationHooks &hooks)
{
    const QString oldPath = oldCabinet.trimmed();
    const QString newPath = newCabinet.trimmed();
    const QString templatePath = templateFile.trimmed();

    if (sameFile(oldPath, newPath))
        throw Error(QStringLiteral("Please save the old version cabinet as a new cabinet!"));
    const QFileInfo target(newPath);
    removeStaleParts(target);
    if (!QFileInfo(templatePath).isFile())
        throw Error(QStringLiteral("missing file：%1\nplease reinstall.").arg(templatePath));
    // Replacing the template would spoil every cabinet made from it afterwards.
    if (sameFile(templatePath, newPath))
        throw Error(QStringLiteral("The new cabinet cannot be the template: %1").arg(newPath));
    const QString templateVersion = readVersion(templatePath);
    if (templateVersion != CurrentVersion)
        throw Error(QStringLiteral("The template version is incorrect!\nThis is V%1, requery V%2")
                        .arg(templateVersion, CurrentVersion));
    if (!QFileInfo(oldPath).isFile())
        throw Error(QStringLiteral("missing file：%1").arg(oldPath));

    // The old cabinet's version is known before anything is written, so a cabinet that needs
    // no update (or cannot be updated) never costs the user the file they chose to replace.
    OldCabinet old;
    QString password;
    // Every connection keeps the key it derived; the typed password goes when the run ends.
    const auto wipePassword = qScopeGuard([&password] { wipeSecret(password); });
    if (old.isProtected(oldPath)) {
        if (!hooks.askPassword || !hooks.askPassword(oldPath, &password))
            return MigrationOutcome::Declined;
    }
    old.open(oldPath, password);
    const QString oldVersion = old.layoutVersion();
    if (oldVersion == CurrentVersion)
        throw Error(QStringLiteral("The cabinet has been updated!"));
    const int routine = copyRoutineFor(oldVersion);
    if (routine == 0)
        throw Error(QStringLiteral("unknown layout version: %1").arg(oldVersion.isEmpty() ? QStringLiteral("(none)") : oldVersion));

    if (QFileInfo::exists(newPath)
        && (!hooks.confirmReplace || !hooks.confirmReplace(QStringLiteral("This file already exists, replace existing file?"))))
        return MigrationOutcome::Declined;

    QTemporaryFile building(target.absoluteDir().filePath(partPattern(target)));
    if (password.isEmpty())
        copyTemplateTo(templatePath, building);
    else
        copyTemplateProtected(templatePath, building, oldPath, password);
    try {
        ProgressScope progress(hooks);
        runRoutine(routine, old, building.fileName(), password, hooks);
    } catch (const MigrationCancelled &) {
        return MigrationOutcome::Cancelled;   // the unfinished copy goes with its temporary file
    }
    old.close();
    if (std::rename(QFile::encodeName(building.fileName()).constData(), QFile::encodeName(newPath).constData()) != 0)
        throw Error(QStringLiteral("%1: %2").arg(newPath, QString::fromLocal8Bit(std::strerror(errno))));
    building.setAutoRemove(false);
    return MigrationOutcome::Migrated;
}

} // namespace kestrum
