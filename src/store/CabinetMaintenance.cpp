#include "CabinetMaintenance.h"

#include "Connection.h"
#include "core/Error.h"
#include "core/Language.h"
#include "store/vfs/CabinetVfs.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>
#include <sqlite3.h>

namespace kestrum {

namespace {

std::optional<std::string> passwordBytes(const QString &password)
{
    if (password.isEmpty())
        return std::nullopt;
    return password.toUtf8().toStdString();
}

// Closes the connection, rewrites the file and opens it again with REOPENWITH, or with the old
// password when the rewrite failed or was cancelled (the file is then as it was).
bool rewriteOpenCabinet(Connection &connection, const cabvfs::RewriteTarget &target, const QString &reopenWith,
                        const TMaintenanceControl &control)
{
    if (!connection.isOpen())
        throw Error(QStringLiteral("No cabinet is open."));
    const QString path = connection.path();
    const QString password = connection.password();
    connection.close();
    TProgressPacer pacer;
    struct Watch
    {
        const TMaintenanceControl &control;
        TProgressPacer &pacer;
    } watch{control, pacer};
    // SQLite asks every hundred steps of each statement of the copy; a true answer interrupts it.
    const auto onStage = [&watch](cabvfs::RewriteStage stage, sqlite3 *db) {
        if (stage != cabvfs::RewriteStage::SourceOpen || !db)
            return;
        sqlite3_progress_handler(db, 100, [](void *context) -> int {
            auto *w = static_cast<Watch *>(context);
            if (w->pacer.due())
                w->control.show();
            return w->control.cancelRequested() ? 1 : 0;
        }, &watch);
    };
    try {
        cabvfs::rewriteCabinet(QFile::encodeName(path).toStdString(), passwordBytes(password), target, onStage);
    } catch (const cabvfs::VfsError &e) {
        connection.open(path, password);
        if (control.cancelRequested())
            return false;
        if (e.code() == cabvfs::VfsError::InUse)
            throw Error(QStringLiteral("The cabinet %1 is in use by another program; close it there and try again.")
                            .arg(path));
        throw Error(QStringLiteral("The cabinet %1 could not be rewritten and was left as it was: %2")
                        .arg(path, QString::fromStdString(e.what())));
    }
    connection.open(path, reopenWith);
    return true;
}

} // namespace

bool changeCabinetPassword(Connection &connection, const QString &oldTyped, const QString &newPassword,
                           const cabvfs::KdfParams &kdf, const TMaintenanceControl &control)
{
    if (oldTyped.trimmed() != connection.password())
        throw Error(lang("Str_50"));
    cabvfs::RewriteTarget target;
    target.kdf = kdf;
    if (newPassword.isEmpty()) {
        target.protection = cabvfs::RewriteTarget::Protection::Remove;
    } else {
        target.protection = cabvfs::RewriteTarget::Protection::Set;
        target.newPassword = newPassword.toUtf8().toStdString();
    }
    return rewriteOpenCabinet(connection, target, newPassword, control);
}

bool compactCabinet(Connection &connection, const TMaintenanceControl &control)
{
    return rewriteOpenCabinet(connection, cabvfs::RewriteTarget{}, connection.password(), control);
}

bool copyCabinetFile(const QString &from, const QString &to)
{
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return false;   // a copy onto itself has nothing to do
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[1 << 16];
    qint64 n = 0;
    while ((n = in.read(buffer, sizeof buffer)) > 0) {
        if (out.write(buffer, n) != n)
            return false;
    }
    return n == 0 && out.commit();
}

} // namespace kestrum
