/*
 * Turns a cabinet path into an open SQLite handle through the cabinet VFS, and maps that layer's
 * failures onto SQLite codes and user messages. Both open functions hand a lambda to
 * openReporting, which catches VfsError and fills the optional error text and code. The password
 * travels as UTF-8 bytes that are wiped after use. classifyCabinetFile also helps openReporting
 * word a damage message, and sameCabinetFile compares files by identity rather than by name.
 */
#include "CabinetFile.h"

#include "core/SecretWipe.h"
#include "store/vfs/CabinetVfs.h"

#include <QFile>
#include <sqlite3.h>
#include <sys/stat.h>

namespace kestrum {

// Keeps the header's literal code equal to SQLite's, so callers that compare codes without
// including sqlite3.h stay correct.
static_assert(kDamagedCabinetCode == SQLITE_IOERR_DATA);

QString damagedCabinetMessage(const QString &path)
{
    return QStringLiteral("The cabinet %1 is damaged or has been altered: a page failed the check of its "
                          "password protection, so it was not read.")
        .arg(path);
}

QString damagedPlainCabinetMessage(const QString &path)
{
    return QStringLiteral("The cabinet %1 is damaged (cut short or overwritten in part), so it was not read.").arg(path);
}

CabinetFileKind classifyCabinetFile(const QString &path)
{
    switch (cabvfs::classify(QFile::encodeName(path).toStdString())) {
    case cabvfs::FileKind::Missing: return CabinetFileKind::Missing;
    case cabvfs::FileKind::Plain: return CabinetFileKind::Plain;
    case cabvfs::FileKind::Protected: return CabinetFileKind::Protected;
    // Falls out of the switch to the return below, which also covers any value not listed.
    case cabvfs::FileKind::NotCabinet: break;
    }
    return CabinetFileKind::NotCabinet;
}

namespace {

// Runs OPEN, turning the encrypting layer's failures into an SQLite code and the user's words.
template<typename Open>
sqlite3 *openReporting(const QString &path, QString *error, int *code, Open open)
{
    try {
        return open();
    } catch (const cabvfs::VfsError &e) {
        // CANTOPEN unless a case below picks another code; only the password and damage cases
        // replace the layer's own message text.
        int rc = SQLITE_CANTOPEN;
        QString text = QString::fromStdString(e.what());
        switch (e.code()) {
        case cabvfs::VfsError::Missing: rc = SQLITE_CANTOPEN; break;
        case cabvfs::VfsError::NotCabinet: rc = SQLITE_NOTADB; break;
        case cabvfs::VfsError::PasswordNeeded:
            rc = SQLITE_AUTH;
            text = QStringLiteral("The cabinet %1 is protected by a password and was not opened.").arg(path);
            break;
        case cabvfs::VfsError::WrongPassword:
            rc = SQLITE_AUTH;
            text = QStringLiteral("The password does not open the cabinet %1.").arg(path);
            break;
        case cabvfs::VfsError::Damaged:
            // The file is classified again to choose the wording: a protected file failed its page
            // check, while a plain one was cut short or overwritten.
            rc = kDamagedCabinetCode;
            // A plain file has no protection to fail: say only that it is damaged.
            text = classifyCabinetFile(path) == CabinetFileKind::Protected ? damagedCabinetMessage(path)
                                                                           : damagedPlainCabinetMessage(path);
            break;
        case cabvfs::VfsError::InUse: rc = SQLITE_BUSY; break;
        case cabvfs::VfsError::Failed: rc = SQLITE_CANTOPEN; break;
        }
        if (error)
            *error = text;
        if (code)
            *code = rc;
        return nullptr;
    }
}

} // namespace

sqlite3 *openCabinetHandle(const QString &path, const QString &password, QString *error, int *code,
                           std::shared_ptr<cabvfs::PageKey> *key)
{
    // An empty password means none: a protected cabinet then asks for one.
    std::optional<std::string> secret;
    if (!password.isEmpty()) {
        QByteArray utf8 = password.toUtf8();
        secret.emplace(utf8.constData(), std::size_t(utf8.size()));
        // The QByteArray copy is wiped as soon as its bytes sit in secret; secret itself is wiped
        // once openReporting returns, on success or failure.
        wipeSecret(utf8);
    }
    // The lambda captures by reference and runs inside openReporting, before secret is wiped.
    sqlite3 *db = openReporting(path, error, code, [&] {
        return cabvfs::openCabinet(QFile::encodeName(path).toStdString(), secret, key);
    });
    if (secret)
        wipeSecret(*secret);
    return db;
}

sqlite3 *openCabinetHandleWithKey(const QString &path, const std::shared_ptr<cabvfs::PageKey> &key, QString *error,
                                  int *code)
{
    return openReporting(path, error, code,
                         [&] { return cabvfs::openCabinetWithKey(QFile::encodeName(path).toStdString(), key); });
}

bool sameCabinetFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    // An empty name or any stat failure, such as a missing file, gives false, so two missing paths
    // never count as one file.
    if (a.isEmpty() || b.isEmpty() || ::stat(QFile::encodeName(a).constData(), &sa) != 0
        || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace kestrum
