/*
 * Rewrites or copies the open cabinet's file. changeCabinetPassword checks the old password
 * against the file, builds a RewriteTarget and passes it to rewriteOpenCabinet; compactCabinet
 * does the same with a default target. rewriteOpenCabinet closes the connection and runs the VFS
 * rewrite with a progress handler that shows progress and answers cancellation. It then reopens
 * the cabinet with the new key, or with the old one on failure. Every UTF-8 copy of a password is
 * wiped once used, and copyCabinetFile copies bytes through QSaveFile on its own.
 */
#include "CabinetMaintenance.h"

#include "Connection.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/SecretWipe.h"
#include "store/vfs/CabinetOpen.h"
#include "store/vfs/CabinetVfs.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sqlite3.h>

namespace kestrum {

namespace {

// Closes the connection, rewrites the file and opens it again with the rewritten cabinet's key,
// or with the old key when the rewrite failed or was cancelled (the file is then as it was).
bool rewriteOpenCabinet(Connection &connection, const cabvfs::RewriteTarget &target,
                        const TMaintenanceControl &control)
{
    if (!connection.isOpen())
        throw Error(QStringLiteral("No cabinet is open."));
    // The path and key are read before close, so the cabinet can be reopened with them whatever
    // the outcome.
    const QString path = connection.path();
    const std::shared_ptr<cabvfs::PageKey> key = connection.key();
    connection.close();
    TProgressPacer pacer;
    // Bundles control and pacer so the C progress callback, which takes one context pointer and
    // cannot capture, can reach both.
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
            // A nonzero return makes SQLite interrupt the running statement; when the rewrite then
            // fails, the catch below sees cancelRequested and reports a cancel.
            return w->control.cancelRequested() ? 1 : 0;
        }, &watch);
    };
    std::shared_ptr<cabvfs::PageKey> newKey;
    try {
        newKey = cabvfs::rewriteCabinetWithKey(QFile::encodeName(path).toStdString(), key, target, onStage);
    } catch (const cabvfs::VfsError &e) {
        // The unchanged file is reopened with the old key before any error is raised, so the
        // cabinet stays open after a failure.
        connection.openWithKey(path, key);
        if (control.cancelRequested())
            return false;
        if (e.code() == cabvfs::VfsError::InUse)
            throw Error(QStringLiteral("The cabinet %1 is in use by another program; close it there and try again.")
                            .arg(path));
        throw Error(QStringLiteral("The cabinet %1 could not be rewritten and was left as it was: %2")
                        .arg(path, QString::fromStdString(e.what())));
    }
    connection.openWithKey(path, newKey);
    return true;
}

} // namespace

bool isCabinetPassword(const Connection &connection, const QString &typed)
{
    // A plain cabinet has no password, so only an empty entry matches it.
    if (!connection.isProtected())
        return typed.isEmpty();
    if (typed.isEmpty())
        return false;
    QByteArray utf8 = typed.toUtf8();
    std::string secret(utf8.constData(), std::size_t(utf8.size()));
    wipeSecret(utf8);
    bool fits = false;
    try {
        fits = cabvfs::keyForFile(QFile::encodeName(connection.path()).toStdString(), secret) != nullptr;
    } catch (const cabvfs::VfsError &e) {
        // A wrong password is the expected no and leaves fits false; any other failure is raised
        // only after the secret is wiped.
        if (e.code() != cabvfs::VfsError::WrongPassword) {
            wipeSecret(secret);
            throw Error(QString::fromStdString(e.what()));
        }
    }
    wipeSecret(secret);
    return fits;
}

bool changeCabinetPassword(Connection &connection, const QString &oldTyped, const QString &newPassword,
                           const cabvfs::KdfParams &kdf, const TMaintenanceControl &control)
{
    if (!connection.isOpen())
        throw Error(QStringLiteral("No cabinet is open."));
    QString typed = oldTyped.trimmed();
    // Checked before anything is closed, so a wrong old password leaves the cabinet untouched.
    const bool fits = isCabinetPassword(connection, typed);
    wipeSecret(typed);
    if (!fits)
        throw Error(lang("Str_50"));
    // Opening trims what is typed, so such a password could never open the cabinet again.
    if (newPassword.trimmed() != newPassword)
        throw Error(QStringLiteral("A cabinet password cannot begin or end with a blank; the password was not changed."));
    cabvfs::RewriteTarget target;
    target.kdf = kdf;
    if (newPassword.isEmpty()) {
        target.protection = cabvfs::RewriteTarget::Protection::Remove;
    } else {
        target.protection = cabvfs::RewriteTarget::Protection::Set;
        QByteArray utf8 = newPassword.toUtf8();
        target.newPassword.assign(utf8.constData(), std::size_t(utf8.size()));
        wipeSecret(utf8);
    }
    bool done = false;
    try {
        done = rewriteOpenCabinet(connection, target, control);
    } catch (...) {
        // The new password is wiped on every exit, whether thrown or returned.
        wipeSecret(target.newPassword);
        throw;
    }
    wipeSecret(target.newPassword);
    return done;
}

bool compactCabinet(Connection &connection, const TMaintenanceControl &control)
{
    return rewriteOpenCabinet(connection, cabvfs::RewriteTarget{}, control);
}

bool copyCabinetFile(const QString &from, const QString &to)
{
    // QFileInfo gives an empty canonical path for a missing file, so a missing FROM together with
    // a missing TO also stops here.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return false;   // a copy onto itself has nothing to do
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    // QSaveFile writes to a temporary file, and any early return discards it, leaving TO as it
    // was.
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[1 << 16];
    qint64 n = 0;
    while ((n = in.read(buffer, sizeof buffer)) > 0) {
        if (out.write(buffer, n) != n)
            return false;
    }
    // A negative read means an error, so only a loop that reached end of file commits the copy.
    return n == 0 && out.commit();
}

} // namespace kestrum
