// The encrypting VFS: a protected cabinet opens only with its password, holds no clear text,
// fails loudly when tampered with, survives crashes, and keeps every row through rewrites.
#include "TestHome.h"
#include "VfsTestUtil.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::cabvfs;
using kestrum::test::execSql;
using kestrum::test::readAll;
using kestrum::test::tableRows;
using kestrum::test::writeAll;

namespace {

// Searched for in raw file bytes: finding it in the cabinet, WAL, journal or temp files would mean
// a page was stored in clear.
const QByteArray kMarker = QByteArrayLiteral("ZQXMARKER");
// Includes a space and non-ASCII characters; its prefix "s3cret" serves below as a near-miss wrong
// password.
const std::string kPassword = "s3cret 口令";

std::string local(const QString &path)
{
    // QFile::encodeName gives the local 8-bit file name that the VFS functions take as
    // std::string.
    return QFile::encodeName(path).toStdString();
}

// A protected cabinet with ROWS marked rows; returns its rows as read before protection.
QStringList makeProtected(const QString &path, int rows = 60, const std::string &password = kPassword)
{
    test::makePlainDatabase(path, rows, kMarker);
    // Read while the file is still plain, with no password, so the result is the reference the
    // tests compare against.
    sqlite3 *db = openCabinet(local(path), std::nullopt);
    const QStringList before = tableRows(db);
    // Closed before the rewrite, which refuses to run while any connection is open, as
    // walIsSharedByConnectionsAndProcesses shows.
    sqlite3_close(db);
    rewriteCabinet(local(path), std::nullopt, test::protectWith(password));
    return before;
}

// The error opening PATH raises; none when it opens.
std::optional<VfsError::Code> openError(const QString &path, const std::optional<std::string> &password)
{
    try {
        // A successful open is closed at once; only the error code matters here.
        sqlite3_close(openCabinet(local(path), password));
    } catch (const VfsError &e) {
        return e.code();
    }
    return std::nullopt;
}

QString single(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    QString value;
    // A failed prepare and a statement that yields no row both give "error: " plus SQLite's
    // message, which the tests detect with startsWith.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    else
        value = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return value;
}

void insertRows(sqlite3 *db, int first, int count)
{
    // One transaction, so the rows commit together or not at all, which the crash cases rely on.
    execSql(db, QStringLiteral("BEGIN"));
    for (int i = first; i < first + count; ++i)
        execSql(db, QStringLiteral("INSERT INTO t VALUES(%1, 'B-%1 %2')").arg(i).arg(QString(400, QLatin1Char('b'))));
    execSql(db, QStringLiteral("COMMIT"));
}

QStringList withRows(QStringList rows, int first, int count)
{
    // Builds the same "id|text" strings that tableRows returns for rows written by insertRows. For
    // example, first 200 and count 3 append "200|B-200 bbb…", then 201 and 202.
    for (int i = first; i < first + count; ++i)
        rows << QStringLiteral("%1|B-%1 %2").arg(i).arg(QString(400, QLatin1Char('b')));
    return rows;
}

bool hasRewriteLeftovers(const QString &dir)
{
    // The rewrite's work files sit beside the cabinet and match this pattern.
    return !QDir(dir).entryList({QStringLiteral("*.kestrum-rewrite-*")}, QDir::Files).isEmpty();
}

} // namespace

class TestCabinetVfs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Any temporary file SQLite might write would land here, where the marker test looks.
        QDir().mkpath(m_tmp.path());
        // Set once, before any connection can open a temporary file, so every such file lands in
        // m_tmp.
        qputenv("SQLITE_TMPDIR", QFile::encodeName(m_tmp.path()));
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }

    void classifiesFiles()
    {
        test::TestHome home;
        const QString plain = home.file(QStringLiteral("plain.cbt"));
        const QString prot = home.file(QStringLiteral("prot.cbt"));
        test::makePlainDatabase(plain, 3, kMarker);
        makeProtected(prot, 3);
        // 500 copies of a 15-byte line: 7500 bytes of plain text.
        writeAll(home.file(QStringLiteral("text.cbt")), QByteArray("just some text\n").repeated(500));
        writeAll(home.file(QStringLiteral("empty.cbt")), QByteArray());
        QByteArray lookalike = readAll(prot);   // right header bytes, foreign metadata
        // One byte is changed in a copy of a protected cabinet. The header bytes stay intact, yet
        // classify must answer NotCabinet rather than Protected.
        lookalike[4048] = 'X';
        writeAll(home.file(QStringLiteral("lookalike.cbt")), lookalike);

        // missing.cbt is never written, so that row covers the Missing case.
        const struct { const char *file; FileKind kind; } cases[] = {
            {"plain.cbt", FileKind::Plain},       {"prot.cbt", FileKind::Protected},
            {"text.cbt", FileKind::NotCabinet},   {"empty.cbt", FileKind::NotCabinet},
            {"lookalike.cbt", FileKind::NotCabinet}, {"missing.cbt", FileKind::Missing},
        };
        for (const auto &c : cases)
            QVERIFY2(classify(local(home.file(QLatin1String(c.file)))) == c.kind, c.file);
        // Giving a password does not turn a non-cabinet into anything else, and a missing file
        // reports Missing rather than a password problem.
        QCOMPARE(openError(home.file(QStringLiteral("text.cbt")), kPassword), VfsError::NotCabinet);
        QCOMPARE(openError(home.file(QStringLiteral("missing.cbt")), std::nullopt), VfsError::Missing);
        // A plain cabinet opens whatever password comes with it.
        QCOMPARE(openError(plain, std::string("anything")), std::nullopt);
    }

    void protectedOpensOnlyWithItsPassword()
    {
        test::TestHome home;
        const QString path = home.file(QStringLiteral("p.cbt"));
        const QStringList before = makeProtected(path);
        QCOMPARE(classify(local(path)), FileKind::Protected);
        QVERIFY(!readAll(path).contains(kMarker));

        // No password at all gives PasswordNeeded. A prefix of the right password and an empty
        // string both give WrongPassword, so an empty password is not taken as none.
        QCOMPARE(openError(path, std::nullopt), VfsError::PasswordNeeded);
        QCOMPARE(openError(path, std::string("s3cret")), VfsError::WrongPassword);
        QCOMPARE(openError(path, std::string()), VfsError::WrongPassword);

        sqlite3 *db = openCabinet(local(path), kPassword);
        QCOMPARE(tableRows(db), before);
        QCOMPARE(single(db, "PRAGMA user_version"), QStringLiteral("7"));
        // Writing the same text again gives every rewritten page a nonce never seen before.
        const QByteArray first = readAll(path);
        // Rewrites every row with unchanged text, so each table page is written again with the
        // same plaintext.
        QCOMPARE(execSql(db, QStringLiteral("UPDATE t SET txt = txt")), QString());
        sqlite3_close(db);
        const QByteArray second = readAll(path);
        QSet<QByteArray> nonces;
        // Collects the 24 nonce bytes at kNonceOffset from each page of the first image.
        for (qsizetype at = 0; at < first.size(); at += qsizetype(kPageSize))
            nonces.insert(first.mid(at + qsizetype(kNonceOffset), 24));
        // Every page already had a distinct nonce: the set holds exactly file size / kPageSize
        // entries.
        QCOMPARE(nonces.size(), first.size() / qsizetype(kPageSize));
        int rewritten = 0;
        for (qsizetype at = 0; at < second.size(); at += qsizetype(kPageSize)) {
            // Untouched pages are skipped; each changed page must carry a nonce that appears
            // nowhere in the first image.
            if (second.mid(at, qsizetype(kPageSize)) == first.mid(at, qsizetype(kPageSize)))
                continue;
            ++rewritten;
            QVERIFY(!nonces.contains(second.mid(at + qsizetype(kNonceOffset), 24)));
        }
        // More than three pages changed, so the nonce check above did not pass vacuously.
        QVERIFY(rewritten > 3);

        // A byte copy is as protected as the original, and opens with the same password.
        const QString copy = home.file(QStringLiteral("copy.cbt"));
        // The destination is fresh; QFile::copy does not overwrite an existing file.
        QVERIFY(QFile::copy(path, copy));
        QCOMPARE(openError(copy, std::string("wrong")), VfsError::WrongPassword);
        db = openCabinet(local(copy), kPassword);
        QCOMPARE(tableRows(db), before);
        sqlite3_close(db);

        // Neither stock SQLite nor the VFS without a key slot reads it.
        for (const std::string &uri : {local(path), "file:" + local(path) + "?vfs=kestrum-cab"}) {
            sqlite3 *raw = nullptr;
            sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
            // The open itself may succeed because SQLite reads the file lazily; the refusal shows
            // at the first query.
            QVERIFY(single(raw, "SELECT count(*) FROM t").startsWith(QStringLiteral("error")));
            sqlite3_close(raw);
        }
    }

    void noClearTextInFileWalJournalOrTemp()
    {
        test::TestHome home;
        const QString path = home.file(QStringLiteral("m.cbt"));
        makeProtected(path, 20);
        sqlite3 *db = openCabinet(local(path), kPassword);

        // WAL: a large insert, an index build and a large sort, read while the WAL is full.
        QCOMPARE(execSql(db, QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=10")),
                 QString());
        // Adds ids 1000 to 6000 (5001 rows), each holding the marker and 120 hex digits, then
        // indexes txt in descending order.
        QCOMPARE(execSql(db, QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i+1 FROM n WHERE i<6000) "
                     "INSERT INTO t SELECT i, 'ZQXMARKER-big-' || i || hex(randomblob(60)) FROM n;"
                     "CREATE INDEX t_rev ON t(txt DESC)")), QString());
        // Reading the marker back through a large sort proves the data is intact while the WAL
        // still holds it.
        QVERIFY(single(db, "SELECT group_concat(x) FROM (SELECT substr(txt, 1, 30) AS x FROM t ORDER BY txt DESC, id)")
                    .contains(QLatin1String(kMarker)));
        // More than a megabyte of WAL shows the insert really landed there and not in the main
        // file.
        QVERIFY(readAll(path + QStringLiteral("-wal")).size() > 1000000);
        QVERIFY(!readAll(path + QStringLiteral("-wal")).contains(kMarker));
        QVERIFY(!readAll(path + QStringLiteral("-shm")).contains(kMarker));
        // TRUNCATE copies every frame into the main file and empties the WAL, so the next check
        // covers checkpointed pages.
        QCOMPARE(execSql(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")), QString());
        QVERIFY(!readAll(path).contains(kMarker));

        // Rollback journal: old page images of rows being overwritten, spilled mid-transaction.
        QCOMPARE(execSql(db, QStringLiteral("PRAGMA journal_mode=DELETE; BEGIN;"
                                            "UPDATE t SET txt = 'ZQXMARKER-new-' || id")), QString());
        QVERIFY(QFile::exists(path + QStringLiteral("-journal")));
        QVERIFY(!readAll(path + QStringLiteral("-journal")).contains(kMarker));
        // With the 10-page cache still in force, changed pages may already have been spilled to
        // the main file before commit.
        QVERIFY(!readAll(path).contains(kMarker));
        QCOMPARE(execSql(db, QStringLiteral("COMMIT")), QString());
        QVERIFY(!readAll(path).contains(kMarker));
        sqlite3_close(db);

        // Every file SQLite left in the redirected temp directory is scanned as well.
        for (const QString &f : QDir(m_tmp.path()).entryList(QDir::Files))
            QVERIFY2(!readAll(m_tmp.path() + QLatin1Char('/') + f).contains(kMarker), qPrintable(f));
    }

    void refusesWhatWouldLeakOrBreakTheLayout()
    {
        test::TestHome home;
        const QString path = home.file(QStringLiteral("r.cbt"));
        const QStringList before = makeProtected(path, 5);
        sqlite3 *db = openCabinet(local(path), kPassword);
        // Changing the page size through VACUUM is refused, and so is temp_store=FILE.
        QVERIFY(!execSql(db, QStringLiteral("PRAGMA page_size=1024; VACUUM")).isEmpty());
        QVERIFY(!execSql(db, QStringLiteral("PRAGMA temp_store=FILE")).isEmpty());
        // Setting the page size to 4096 is accepted without error.
        QCOMPARE(execSql(db, QStringLiteral("PRAGMA page_size=4096")), QString());
        // An attached file through the VFS has no key: refused, never read as plain pages.
        const QString attach = QStringLiteral("ATTACH 'file:%1?vfs=kestrum-cab' AS other").arg(home.file(QStringLiteral("x.db")));
        // ATTACH of a file through the VFS, which has no key, fails outright.
        QVERIFY(!execSql(db, attach).isEmpty());
        // The refused statements left the table as it was.
        QCOMPARE(tableRows(db), before);
        sqlite3_close(db);
    }

    // The key cost is read from the file before any password can be checked: a crafted file
    // must not make the prompt allocate a gigabyte or run for a minute.
    void keyCostFromAFileIsCapped()
    {
        const KdfParams shipped = KdfParams::production();
        // All three presets pass isSane.
        QVERIFY(shipped.isSane());
        QVERIFY(KdfParams::interactive().isSane());
        QVERIFY(KdfParams::minimal().isSane());
        // One more memLog2 step, more than twice the shipped opsLimit, or a memLog2 of 200 are
        // each refused, so the cap sits close to the production values.
        QVERIFY(!(KdfParams{shipped.opsLimit, shipped.memLog2 + 1}.isSane()));
        QVERIFY(!(KdfParams{2 * shipped.opsLimit + 1, shipped.memLog2}.isSane()));
        QVERIFY(!(KdfParams{shipped.opsLimit, 200}.isSane()));

        test::TestHome home;
        const QString path = home.file(QStringLiteral("k.cbt"));
        makeProtected(path, 5);
        const QByteArray original = readAll(path);
        // Each variant overwrites one byte after kMetaOffset. The file still classifies as
        // Protected, yet opening it even with the right password reports Damaged.
        for (const auto &[at, value] : {std::pair{3, 255}, std::pair{4, 30}}) {
            QByteArray crafted = original;
            crafted[qsizetype(kMetaOffset) + at] = char(value);
            writeAll(path, crafted);
            QCOMPARE(classify(local(path)), FileKind::Protected);
            QCOMPARE(openError(path, kPassword), VfsError::Damaged);
        }
    }

    void tamperingNeverGivesWrongRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");   // the open's error code, or -1 for a later read error
        // Start of the third page, counting pages from 1. The first four rows damage its
        // ciphertext, nonce, tag and metadata; each must go unnoticed at open and fail later, when
        // the page is read.
        const int page3 = 2 * int(kPageSize);
        QTest::newRow("ciphertext bit") << 0 << page3 + 100 << -1;
        QTest::newRow("nonce bit") << 0 << page3 + int(kNonceOffset) + 3 << -1;
        QTest::newRow("tag bit") << 0 << page3 + int(kTagOffset) + 5 << -1;
        QTest::newRow("metadata bit") << 0 << page3 + int(kMetaOffset) + 1 << -1;
        // Damage in page 1, or at byte 21 of the header, fails the open itself with Damaged.
        QTest::newRow("page 1 ciphertext") << 0 << 500 << int(VfsError::Damaged);
        QTest::newRow("header byte") << 0 << 21 << int(VfsError::Damaged);
        // The rows named salt bit and key check bit must read as WrongPassword rather than
        // Damaged.
        QTest::newRow("salt bit") << 0 << 3 << int(VfsError::WrongPassword);
        QTest::newRow("key check bit") << 0 << int(kMetaOffset) + 6 << int(VfsError::WrongPassword);
        // Kinds 1 to 3 swap the third and fourth pages, replace the third page with the same page
        // of another cabinet, or chop OFFSET bytes off the end. Chopping a whole page gives
        // Damaged at open; chopping 100 bytes gives a later read error.
        QTest::newRow("pages swapped") << 1 << 0 << -1;
        QTest::newRow("page of another cabinet") << 2 << 0 << -1;
        QTest::newRow("last page cut off") << 3 << int(kPageSize) << int(VfsError::Damaged);
        QTest::newRow("last page torn") << 3 << 100 << -1;
    }

    void tamperingNeverGivesWrongRows()
    {
        QFETCH(int, kind);
        QFETCH(int, offset);
        QFETCH(int, expected);
        test::TestHome home;
        const QString path = home.file(QStringLiteral("t.cbt"));
        const QStringList before = makeProtected(path);
        QByteArray bytes = readAll(path);
        const int page = int(kPageSize);
        switch (kind) {
        case 0:
            // XOR with 0x04 flips exactly one bit.
            bytes[offset] = char(bytes[offset] ^ 0x04);
            break;
        case 1: {
            // The third page is saved first because the next replace overwrites it.
            const QByteArray third = bytes.mid(2 * page, page);
            bytes.replace(2 * page, page, bytes.mid(3 * page, page));
            bytes.replace(3 * page, page, third);
            break;
        }
        case 2: {
            const QString other = home.file(QStringLiteral("other.cbt"));
            // The substituted page holds the same plaintext, so only authentication of the page
            // can reject it.
            makeProtected(other);   // same rows, same password, its own salt
            bytes.replace(2 * page, page, readAll(other).mid(2 * page, page));
            break;
        }
        case 3:
            bytes.chop(offset);
            break;
        }
        writeAll(path, bytes);

        sqlite3 *db = nullptr;
        try {
            db = openCabinet(local(path), kPassword);
        } catch (const VfsError &e) {
            // An open error on a row that expected -1 fails the test with the error's text.
            QVERIFY2(expected >= 0, e.what());
            QCOMPARE(int(e.code()), expected);
            return;
        }
        QString error;
        const QStringList rows = tableRows(db, &error);
        const QString check = single(db, "PRAGMA integrity_check");
        sqlite3_close(db);
        // Tampering must show, either as a read error or as an integrity_check result other than
        // "ok".
        QVERIFY2(!error.isEmpty() || check != QStringLiteral("ok"), "tampering went unnoticed");
        // When every row reads, the rows must be the original ones: tampering may make the read
        // fail, but never change what it returns.
        if (error.isEmpty())
            QCOMPARE(rows, before);
    }

    void crashesLeaveACabinetThatOpens_data()
    {
        QTest::addColumn<QString>("journalMode");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("nth");
        QTest::addColumn<bool>("tear");
        QTest::addColumn<bool>("inCheckpoint");
        // role picks the file whose write crashes, nth picks which write to that file, and tear
        // says whether that write is cut short.
        const int db = int(FileRole::Database), jrnl = int(FileRole::Journal), wal = int(FileRole::Wal);
        QTest::newRow("wal, mid-transaction") << "WAL" << wal << 9 << false << false;
        QTest::newRow("wal, torn frame") << "WAL" << wal << 6 << true << false;
        QTest::newRow("wal, mid-checkpoint") << "WAL" << db << 3 << true << true;
        QTest::newRow("journal, mid-transaction spill") << "DELETE" << db << 2 << true << false;
        QTest::newRow("journal, torn journal image") << "DELETE" << jrnl << 6 << true << false;
        QTest::newRow("journal, torn page 1 at commit") << "DELETE" << db << 1 << true << true;
    }

    void crashesLeaveACabinetThatOpens()
    {
        QFETCH(QString, journalMode);
        QFETCH(int, role);
        QFETCH(int, nth);
        QFETCH(bool, tear);
        QFETCH(bool, inCheckpoint);
        test::TestHome home;
        const QString path = home.file(QStringLiteral("c.cbt"));
        const QStringList before = makeProtected(path);
        // Forked so the armed crash ends only the child; the parent then reopens whatever the
        // child left.
        const int status = test::runInChild([&] {
            sqlite3 *db = openCabinet(local(path), kPassword);
            execSql(db, QStringLiteral("PRAGMA journal_mode=%1; PRAGMA wal_autocheckpoint=0").arg(journalMode));
            if (inCheckpoint) {
                // The transaction commits; the crash comes while its pages reach the main file
                // (the checkpoint in WAL mode, the commit itself in rollback mode).
                if (journalMode == QLatin1String("WAL")) {
                    insertRows(db, 100000, 40);
                    // In WAL mode the 40 rows commit into the WAL first, and the crash comes
                    // during the checkpoint's writes to the main file.
                    testing::crashAtWrite(FileRole(role), nth, tear);
                    execSql(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                } else {
                    // In rollback mode the crash is armed before the insert, so the first write to
                    // the main file, made at commit, is torn.
                    testing::crashAtWrite(FileRole(role), nth, tear);
                    insertRows(db, 100000, 1);
                }
            } else {
                // A 2-page cache makes SQLite spill pages while the 40-row transaction is still
                // open.
                execSql(db, QStringLiteral("PRAGMA cache_size=2"));
                testing::crashAtWrite(FileRole(role), nth, tear);
                insertRows(db, 100000, 40);
            }
        });
        // The child must have died at the armed write rather than finished its work.
        QCOMPARE(status, kCrashExitCode);

        sqlite3 *db = openCabinet(local(path), kPassword);
        QString error;
        const QStringList rows = tableRows(db, &error);
        QCOMPARE(error, QString());
        QCOMPARE(single(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        sqlite3_close(db);
        // Only the WAL checkpoint crash happens after a commit, so only there must the 40 rows
        // survive; every other case must come back with the starting rows.
        const bool committed = inCheckpoint && journalMode == QLatin1String("WAL");
        QCOMPARE(rows, committed ? withRows(before, 100000, 40) : before);
    }

    void interruptedRewriteKeepsTheOriginal_data()
    {
        QTest::addColumn<int>("stage");
        // At a stage called without a connection the child exits at once; with a connection, it
        // dies partway through the copy.
        QTest::newRow("mid-copy") << int(RewriteStage::SourceOpen);
        QTest::newRow("between sync and rename") << int(RewriteStage::BeforeRename);
    }

    void interruptedRewriteKeepsTheOriginal()
    {
        QFETCH(int, stage);
        test::TestHome home;
        const QString path = home.file(QStringLiteral("k.cbt"));
        const QStringList before = makeProtected(path, 200);
        const int status = test::runInChild([&] {
            rewriteCabinet(local(path), kPassword, test::protectWith("new"), [&](RewriteStage s, sqlite3 *db) {
                if (int(s) != stage)
                    return;
                // No connection at this stage: exit immediately to simulate the crash.
                if (!db)
                    ::_exit(kCrashExitCode);
                // Dies a little way into VACUUM INTO.
                sqlite3_progress_handler(db, 500, [](void *) -> int { ::_exit(kCrashExitCode); }, nullptr);
            });
        });
        QCOMPARE(status, kCrashExitCode);
        // The crash left rewrite work files behind.
        QVERIFY(hasRewriteLeftovers(home.path()));

        // The new password never took effect.
        QCOMPARE(openError(path, std::string("new")), VfsError::WrongPassword);
        sqlite3 *db = openCabinet(local(path), kPassword);
        QCOMPARE(tableRows(db), before);
        sqlite3_close(db);
        // Opening and closing the original removed the leftover work files.
        QVERIFY(!hasRewriteLeftovers(home.path()));
    }

    void rewritesKeepRowsIdentifiersAndPasswords()
    {
        test::TestHome home;
        const QString path = home.file(QStringLiteral("w.cbt"));
        test::makePlainDatabase(path, 400, kMarker);
        sqlite3 *db = openCabinet(local(path), std::nullopt);
        // Deleting ids above 150 keeps 50 of the 400 rows (ids 3 to 150) and leaves free pages for
        // compaction to reclaim.
        QCOMPARE(execSql(db, QStringLiteral("PRAGMA journal_mode=WAL; DELETE FROM t WHERE id > 150")), QString());
        const QStringList rows = tableRows(db);
        sqlite3_close(db);
        const auto check = [&](const std::optional<std::string> &password) {
            sqlite3 *c = openCabinet(local(path), password);
            QCOMPARE(tableRows(c), rows);
            QCOMPARE(single(c, "PRAGMA user_version"), QStringLiteral("7"));
            QCOMPARE(single(c, "PRAGMA integrity_check"), QStringLiteral("ok"));
            sqlite3_close(c);
        };

        // Compacting a plain cabinet shrinks it and keeps it plain.
        const qint64 bloated = QFileInfo(path).size();
        // A default RewriteTarget compacts without changing the protection.
        rewriteCabinet(local(path), std::nullopt, RewriteTarget{});
        QVERIFY(QFileInfo(path).size() < bloated / 2);
        QCOMPARE(classify(local(path)), FileKind::Plain);
        check(std::nullopt);

        // Protect, then change the password: only the newest one opens it.
        rewriteCabinet(local(path), std::nullopt, test::protectWith("one"));
        check(std::string("one"));
        // A wrong current password makes the rewrite throw.
        QVERIFY_THROWS_EXCEPTION(VfsError, rewriteCabinet(local(path), std::string("two"), test::protectWith("x")));
        rewriteCabinet(local(path), std::string("one"), test::protectWith("two"));
        QCOMPARE(openError(path, std::string("one")), VfsError::WrongPassword);
        check(std::string("two"));

        // Compaction of a protected cabinet keeps key and salt, and shrinks it.
        db = openCabinet(local(path), std::string("two"));
        // Inserting 300 rows and deleting them again grows the file with free pages.
        insertRows(db, 5000, 300);
        QCOMPARE(execSql(db, QStringLiteral("DELETE FROM t WHERE id >= 5000")), QString());
        sqlite3_close(db);
        // The first 16 bytes are compared again after compaction.
        const QByteArray salt = readAll(path).left(16);
        const qint64 grown = QFileInfo(path).size();
        rewriteCabinet(local(path), std::string("two"), RewriteTarget{});
        QVERIFY(QFileInfo(path).size() < grown / 2);
        QCOMPARE(readAll(path).left(16), salt);
        check(std::string("two"));

        // Removing the password leaves a file that stock SQLite reads.
        RewriteTarget remove;
        remove.protection = RewriteTarget::Protection::Remove;
        rewriteCabinet(local(path), std::string("two"), remove);
        QCOMPARE(classify(local(path)), FileKind::Plain);
        sqlite3 *stock = nullptr;
        // Opened read-only through the default VFS, which knows nothing of cabinets.
        QCOMPARE(sqlite3_open_v2(local(path).c_str(), &stock, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        QCOMPARE(tableRows(stock), rows);
        sqlite3_close(stock);
        QVERIFY(!hasRewriteLeftovers(home.path()));
    }

    void walIsSharedByConnectionsAndProcesses()
    {
        test::TestHome home;
        const QString path = home.file(QStringLiteral("s.cbt"));
        const QStringList before = makeProtected(path, 10);
        sqlite3 *a = openCabinet(local(path), kPassword);
        // Two connections in one process over the same protected file.
        sqlite3 *b = openCabinet(local(path), kPassword);
        QCOMPARE(execSql(a, QStringLiteral("PRAGMA journal_mode=WAL")), QString());
        QCOMPARE(execSql(b, QStringLiteral("PRAGMA journal_mode=WAL")), QString());
        insertRows(a, 200, 3);
        // b sees a's commit through the shared WAL.
        QCOMPARE(tableRows(b), withRows(before, 200, 3));
        // A third writer runs in another process; its rows must reach a as well.
        const int status = test::runInChild([&] {
            sqlite3 *c = openCabinet(local(path), kPassword);
            execSql(c, QStringLiteral("PRAGMA journal_mode=WAL"));
            insertRows(c, 300, 2);
            sqlite3_close(c);
        });
        QCOMPARE(status, 0);
        QCOMPARE(tableRows(a), withRows(withRows(before, 200, 3), 300, 2));
        // Another connection keeps the WAL busy: a rewrite refuses rather than lose its data.
        QCOMPARE(execSql(b, QStringLiteral("BEGIN; SELECT count(*) FROM t")), QString());
        QVERIFY_THROWS_EXCEPTION(VfsError, rewriteCabinet(local(path), kPassword, RewriteTarget{}));
        // So does a connection that is merely open: it would go on writing into the old file.
        QCOMPARE(execSql(b, QStringLiteral("COMMIT")), QString());
        sqlite3_close(a);
        QVERIFY_THROWS_EXCEPTION(VfsError, rewriteCabinet(local(path), kPassword, RewriteTarget{}));
        sqlite3_close(b);
        // With every connection closed, the rewrite goes through.
        rewriteCabinet(local(path), kPassword, RewriteTarget{});
        QCOMPARE(openError(path, kPassword), std::nullopt);
    }

private:
    // Removed together with the test object; its path serves as SQLite's temporary directory for
    // the whole run.
    QTemporaryDir m_tmp;
};

QTEST_GUILESS_MAIN(TestCabinetVfs)
#include "tst_cabinet_vfs.moc"
