#pragma once
// Small helpers for the encrypting VFS tests: plain SQLite calls wrapped so that a failure shows
// SQLite's own message, and raw file surgery for the tamper cases.

#include "store/vfs/CabinetVfs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <sqlite3.h>

namespace kestrum::test {

// Password cost low enough for a test suite; the parameters travel in the file anyway.
cabvfs::RewriteTarget protectWith(const std::string &password);

// Runs SQL; returns SQLite's error text, empty on success.
QString execSql(sqlite3 *db, const QString &sql);
// Every row of table t as "id|text", in id order; the error text instead when reading fails.
QStringList tableRows(sqlite3 *db, QString *error = nullptr);
// A plain cabinet-like database: table t(id INTEGER PRIMARY KEY, txt TEXT) with ROWS rows of
// about 400 bytes that contain MARKER, an index on txt and user_version 7.
void makePlainDatabase(const QString &path, int rows, const QByteArray &marker);

QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &bytes);

// Runs BODY in a forked child; returns its exit status (or -1 when it did not exit normally).
int runInChild(const std::function<void()> &body);

} // namespace kestrum::test
