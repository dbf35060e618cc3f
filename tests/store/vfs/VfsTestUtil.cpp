/*
 * Helpers shared by the encrypting-VFS tests. execSql and tableRows turn sqlite3 results into
 * strings a test can compare, so a failure carries SQLite's own message. makePlainDatabase builds
 * the unprotected starting database. readAll and writeAll move whole files as bytes for the tamper
 * cases, and runInChild forks so a body may die without ending the test process.
 */
#include "VfsTestUtil.h"

#include <QFile>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrum::test {

cabvfs::RewriteTarget protectWith(const std::string &password)
{
    cabvfs::RewriteTarget t;
    t.protection = cabvfs::RewriteTarget::Protection::Set;
    t.newPassword = password;
    t.kdf = cabvfs::KdfParams::minimal();
    return t;
}

QString execSql(sqlite3 *db, const QString &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return QString();
    // sqlite3_exec can fail without setting a message; the "error" fallback keeps the result
    // non-empty, so callers that test isEmpty() still see the failure.
    const QString text = message ? QString::fromUtf8(message) : QStringLiteral("error");
    sqlite3_free(message);
    return text;
}

QStringList tableRows(sqlite3 *db, QString *error)
{
    QStringList rows;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT id, txt FROM t ORDER BY id", -1, &st, nullptr);
    // rc is reset to SQLITE_OK after each row so the loop goes on. The loop ends with SQLITE_DONE
    // when the rows run out, or with another code on error. A failed prepare skips stepping
    // altogether.
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        rows << QStringLiteral("%1|%2").arg(sqlite3_column_int64(st, 0))
                    .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))));
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    // Rows read before an error are still returned.
    if (rc != SQLITE_DONE && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    return rows;
}

void makePlainDatabase(const QString &path, int rows, const QByteArray &marker)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    execSql(db, QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, txt TEXT);"
                               "PRAGMA user_version=7; BEGIN"));
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(id, txt) VALUES(?1, ?2)", -1, &st, nullptr);
    for (int i = 1; i <= rows; ++i) {
        // Sparse identifiers, so a rewrite that renumbered rows would show.
        const QByteArray text = marker + '-' + QByteArray::number(i) + ' ' + QByteArray(380, char('a' + i % 26));
        // Ids 3, 6, 9 and so on.
        sqlite3_bind_int(st, 1, i * 3);
        sqlite3_bind_text(st, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    execSql(db, QStringLiteral("COMMIT; CREATE INDEX t_txt ON t(txt)"));
    sqlite3_close(db);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

int runInChild(const std::function<void()> &body)
{
    const pid_t pid = ::fork();
    // The child leaves through _exit, so the parent's atexit handlers and Qt teardown do not run a
    // second time; a body that exits by itself reports its own code.
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kestrum::test
