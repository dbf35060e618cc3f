#include "CabinetFile.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace kestrum {

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";   // 16 bytes with the terminating zero

// The encrypting layer recognises its own files from the header's readable bytes.
bool isProtectedHeader(const QByteArray &header)
{
    Q_UNUSED(header);
    return false;
}

} // namespace

CabinetFileKind classifyCabinetFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return CabinetFileKind::Missing;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return CabinetFileKind::NotCabinet;
    const QByteArray header = f.read(100);
    if (header.size() < 100)
        return CabinetFileKind::NotCabinet;
    if (header.startsWith(QByteArray(kSqliteMagic, sizeof kSqliteMagic)))
        return CabinetFileKind::Plain;
    if (isProtectedHeader(header))
        return CabinetFileKind::Protected;
    return CabinetFileKind::NotCabinet;
}

sqlite3 *openCabinetHandle(const QString &path, const QString &password, QString *error, int *code)
{
    if (!password.isEmpty() && classifyCabinetFile(path) == CabinetFileKind::Protected) {
        if (error)
            *error = QStringLiteral("This build cannot open password-protected cabinets.");
        if (code)
            *code = SQLITE_AUTH;
        return nullptr;
    }
    sqlite3 *db = nullptr;
    // No SQLITE_OPEN_CREATE: a cabinet always starts as a copy of the template, so a missing
    // file is an error rather than a fresh empty database.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (code)
            *code = rc;
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

} // namespace kestrum
