// libtallyx.so as outside programs see it: separate processes load it (tallyx_probe) and share
// one block of counters. Every test function uses a block name of its own.
#include "TestHome.h"
#include "store/vfs/CabinetVfs.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One running process that has the library loaded.
class Probe
{
public:
    // The block name and home folder reach the library through the probe's environment, so each
    // test picks its own block and its own debug.txt folder.
    Probe(const QString &blockName, const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLYX_SHM_NAME"), blockName);
        env.insert(QStringLiteral("KESTRUM_HOME"), home);
        m_process.setProcessEnvironment(env);
        // The probe's error output joins the test's own, so usage and missing-export messages stay
        // visible while standard output carries only answers.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TALLYX_PROBE), {QStringLiteral(TALLYX_LIBRARY)});
        // If the program cannot start, readLine is never called and ready() stays false.
        m_ready = m_process.waitForStarted() && readLine() == QLatin1String("ready");
    }
    // A probe still running, such as one left by a failed comparison, is killed so no process
    // outlives its test.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool ready() const { return m_ready; }

    // Each command the probe knows prints exactly one line, so the line read next is this
    // command's answer.
    QString ask(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        return readLine();
    }
    int number(const char *command) { return ask(QLatin1String(command)).toInt(); }
    // An empty password still sends the second tab, and the probe then passes an empty string to
    // InitIDs.
    int init(const QString &path, const QString &password = QString())
    {
        return ask(QStringLiteral("init\t%1\t%2").arg(path, password)).toInt();
    }
    // True only when the probe leaves its loop and main returns 0.
    bool quit()
    {
        m_process.write("quit\n");
        return m_process.waitForFinished() && m_process.exitCode() == 0;
    }
    // Ends the process without close or quit, so the library is never unloaded;
    // theBlockEndsWithItsLastUser relies on this.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Writes without waiting for the answer, so two probes can work at once and be read
    // afterwards.
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    // Each wait lasts up to 20 seconds; a silent probe yields "<no answer>", which fails the
    // comparison instead of hanging the test.
    QString readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return QStringLiteral("<no answer>");
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

// What readBlock found; when the block does not exist every field keeps its zero or empty default.
struct BlockView
{
    bool exists = false;
    // The bytes at the start of the block, up to the first zero byte and at most 264.
    QByteArray path;
    // The three counters, 4 bytes each, at offsets 264, 268 and 272 of the 276-byte block.
    qint32 folder = 0, document = 0, resource = 0;
};

// Reads the block without loading the library (and so without keeping it alive).
BlockView readBlock(const QString &name)
{
    BlockView view;
    // Without O_CREAT, a missing block is reported as absent instead of being created by the
    // check.
    const int fd = ::shm_open(name.toUtf8().constData(), O_RDONLY, 0);
    if (fd < 0)
        return view;
    // The mapping stays valid after the descriptor is closed on the next line.
    void *mapped = ::mmap(nullptr, 276, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return view;
    const char *bytes = static_cast<const char *>(mapped);
    view.exists = true;
    // strnlen stops at 264, so a path field with no zero byte is still read within the mapping.
    view.path = QByteArray(bytes, int(::strnlen(bytes, 264)));
    // memcpy copies the counter bytes as stored, in the machine's own byte order.
    std::memcpy(&view.folder, bytes + 264, 4);
    std::memcpy(&view.document, bytes + 268, 4);
    std::memcpy(&view.resource, bytes + 272, 4);
    ::munmap(mapped, 276);
    return view;
}

// A cabinet with the identifier columns the library reads; a negative count leaves a table out.
bool makeCabinet(const QString &path, const QList<qint64> &folders, const QList<qint64> &docs,
                 const QList<qint64> &resources)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // Each table has the primary key column the library reads identifiers from; the other columns
    // stay empty.
    bool ok = sqlite3_exec(db,
                           "create table TDirectory (FDirID integer primary key, FDirName text);"
                           "create table TDoc (FDocID integer primary key, FDirID integer);"
                           "create table TRes (FResID integer primary key, FRes blob);",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    // Pairs each insert with its list, so one loop fills all three tables.
    const struct {
        const char *sql;
        const QList<qint64> &ids;
    } tables[] = {{"insert into TDirectory (FDirID) values (?)", folders},
                  {"insert into TDoc (FDocID) values (?)", docs},
                  {"insert into TRes (FResID) values (?)", resources}};
    for (const auto &t : tables) {
        for (qint64 id : t.ids) {
            sqlite3_stmt *st = nullptr;
            // Once ok is false the prepare is skipped and st stays null; sqlite3_finalize on a
            // null statement does nothing.
            ok = ok && sqlite3_prepare_v2(db, t.sql, -1, &st, nullptr) == SQLITE_OK;
            // Each id runs its own statement; a duplicate id breaks the primary key, step fails
            // and makeCabinet returns false.
            ok = ok && sqlite3_bind_int64(st, 1, id) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    return ok;
}

// Both ends are included: range(1, 99) gives 99 ids, and from greater than to gives an empty list.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> ids;
    for (qint64 i = from; i <= to; ++i)
        ids << i;
    return ids;
}

} // namespace

class TestTallyx : public QObject
{
    Q_OBJECT

    QString m_block;
    // Counts test functions and data rows, so every one gets a block name no earlier one used.
    int m_serial = 0;

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before each function and each data row; the process id keeps
        // concurrent runs apart, e.g. "/TallyxTest-4242-3" for the third.
        m_block = QStringLiteral("/TallyxTest-%1-%2").arg(::getpid()).arg(++m_serial);
    }

    void cleanup()
    {
        // A failed test may leave a killed probe's block behind.
        ::shm_unlink(m_block.toUtf8().constData());
    }

    void onlyTheFourFunctionsAreExported()
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                        QStringLiteral(TALLYX_LIBRARY)});
        // A missing nm skips the whole function, the readelf checks included.
        if (!nm.waitForFinished() || nm.exitCode() != 0)
            QSKIP("nm is not available");
        QStringList names;
        for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
            // With --defined-only each line is address, type and name, so the third field is the
            // symbol name.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 3)
                names << QString::fromLatin1(fields[2]);
        }
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("GetDocID"), QStringLiteral("GetFolderID"),
                                     QStringLiteral("GetResID"), QStringLiteral("InitIDs")}));

        // Whatever process loads it, the library brings no Qt along.
        QProcess readelf;
        // readelf -d prints the dynamic section, whose NEEDED entries name the libraries loaded
        // along with this one.
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(TALLYX_LIBRARY)});
        QVERIFY(readelf.waitForFinished() && readelf.exitCode() == 0);
        const QByteArray dynamic = readelf.readAllStandardOutput();
        QVERIFY(dynamic.contains("libsqlite3"));
        QVERIFY(!dynamic.contains("libQt"));
    }

    void twoProcessesShareTheCounters()
    {
        kestrum::test::TestHome home;
        const QString cabinet = home.file(QStringLiteral("a.cbt"));
        QVERIFY(makeCabinet(cabinet, {1, 2, 3, 4, 30}, range(1, 99), {5}));
        Probe first(m_block, home.path()), second(m_block, home.path());
        QVERIFY(first.ready() && second.ready());

        // Seeding takes the largest id plus one: docs 1 to 99 give 100, folders up to 30 give 31,
        // resource 5 gives 6.
        QCOMPARE(first.init(cabinet), 0);
        // Both processes draw from the same counter, so second gets 100 and first then 101.
        QCOMPARE(second.number("doc"), 100);
        QCOMPARE(first.number("doc"), 101);
        QCOMPARE(second.number("folder"), 31);
        QCOMPARE(first.number("res"), 6);
        // After those calls the block holds the path given to init and 102, the next document id.
        const BlockView block = readBlock(m_block);
        QCOMPARE(block.path, cabinet.toUtf8());
        QCOMPARE(block.document, 102);
        QVERIFY(first.quit() && second.quit());
    }

    void seedsLikeTheTargetCabinetAllocator_data()
    {
        QTest::addColumn<QList<qint64>>("folders");
        QTest::addColumn<QList<qint64>>("docs");
        QTest::addColumn<QList<qint64>>("resources");
        QTest::addColumn<QList<int>>("expected");   // folder, document, resource
        // The rows show the rule: largest id plus one, with folders never below 12 (1 to 4, none
        // and 11 all give 12) and documents and resources starting at 1 when empty.
        QTest::newRow("system folders only") << range(1, 4) << QList<qint64>() << QList<qint64>()
                                             << QList<int>({12, 1, 1});
        QTest::newRow("no folders at all") << QList<qint64>() << QList<qint64>({40}) << QList<qint64>()
                                           << QList<int>({12, 41, 1});
        QTest::newRow("folder 11") << QList<qint64>({1, 11}) << QList<qint64>() << QList<qint64>({7})
                                   << QList<int>({12, 1, 8});
        QTest::newRow("largest wins, gaps ignored") << QList<qint64>({1, 57}) << QList<qint64>({1200})
                                                    << QList<qint64>({3, 9}) << QList<int>({58, 1201, 10});
    }

    // Each row gets a new block name from init, so seeds never carry over between rows.
    void seedsLikeTheTargetCabinetAllocator()
    {
        QFETCH(QList<qint64>, folders);
        QFETCH(QList<qint64>, docs);
        QFETCH(QList<qint64>, resources);
        QFETCH(QList<int>, expected);
        kestrum::test::TestHome home;
        const QString cabinet = home.file(QStringLiteral("c.cbt"));
        QVERIFY(makeCabinet(cabinet, folders, docs, resources));
        Probe probe(m_block, home.path());
        QVERIFY(probe.ready());
        QCOMPARE(probe.init(cabinet), 0);
        QCOMPARE(QList<int>({probe.number("folder"), probe.number("doc"), probe.number("res")}), expected);
    }

    void aFreshBlockCountsFromZero()
    {
        kestrum::test::TestHome home;
        Probe probe(m_block, home.path());
        QVERIFY(probe.ready());
        // Without InitIDs the getters still work, each counter starting at 0 in the new block.
        QCOMPARE(probe.number("doc"), 0);
        QCOMPARE(probe.number("doc"), 1);
        QCOMPARE(probe.number("folder"), 0);
    }

    void failedSeedingLeavesTheBlockAsItWas()
    {
        kestrum::test::TestHome home;
        const QString cabinet = home.file(QStringLiteral("good.cbt"));
        QVERIFY(makeCabinet(cabinet, {20}, {99}, {5}));
        const QString notADatabase = home.file(QStringLiteral("notes.cbt"));
        QFile text(notADatabase);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'x'));
        text.close();
        const QString withoutTRes = home.file(QStringLiteral("partial.cbt"));
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(withoutTRes.toUtf8().constData(), &db), SQLITE_OK);
            sqlite3_exec(db, "create table TDirectory (FDirID int); create table TDoc (FDocID int);",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }

        Probe probe(m_block, home.path());
        QVERIFY(probe.ready());
        QCOMPARE(probe.init(cabinet), 0);
        // Seeded from 20, 99 and 5; this call takes document 100.
        QCOMPARE(probe.number("doc"), 100);

        // A missing file answers 1; a file that is not a database and a cabinet without TRes
        // answer -1.
        QCOMPARE(probe.init(home.file(QStringLiteral("missing.cbt"))), 1);
        QCOMPARE(probe.init(notADatabase, QStringLiteral("s3cret-word")), -1);
        QCOMPARE(probe.init(withoutTRes), -1);

        const BlockView block = readBlock(m_block);
        QCOMPARE(block.path, cabinet.toUtf8());
        // None of the failed calls touched the block: the path is the good cabinet's and the
        // counters are 21, 101 and 6.
        QCOMPARE(QList<int>({block.folder, block.document, block.resource}), QList<int>({21, 101, 6}));

        // The library writes debug.txt into the folder KESTRUM_HOME names.
        QFile log(home.file(QStringLiteral("debug.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray written = log.readAll();
        QVERIFY(written.contains("<------------- Debug "));
        QVERIFY(written.contains("InitIDs: " + notADatabase.toUtf8() + ": "));
        QVERIFY(written.contains("InitIDs: " + withoutTRes.toUtf8() + ": no such table: TRes"));
        // The password and the missing file's name must stay out of the log.
        QVERIFY(!written.contains("s3cret-word"));
        QVERIFY(!written.contains("missing.cbt"));
    }

    void protectedCabinetsNeedTheirPassword()
    {
        kestrum::test::TestHome home;
        const QString cabinet = home.file(QStringLiteral("locked.cbt"));
        QVERIFY(makeCabinet(cabinet, {1, 2, 3, 4, 15}, {70}, {8}));
        // Rewrites the cabinet in place with a password and the minimal key-derivation settings.
        kestrum::cabvfs::RewriteTarget protect;
        protect.protection = kestrum::cabvfs::RewriteTarget::Protection::Set;
        protect.newPassword = "门-key";
        protect.kdf = kestrum::cabvfs::KdfParams::minimal();
        kestrum::cabvfs::rewriteCabinet(cabinet.toStdString(), std::nullopt, protect);
        QCOMPARE(kestrum::cabvfs::classify(cabinet.toStdString()), kestrum::cabvfs::FileKind::Protected);
        QFile file(cabinet);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        Probe probe(m_block, home.path());
        QVERIFY(probe.ready());
        // A wrong password and no password both answer -6, and the block gets no path.
        QCOMPARE(probe.init(cabinet, QStringLiteral("wrong-word")), -6);
        QCOMPARE(probe.init(cabinet), -6);
        QCOMPARE(readBlock(m_block).path, QByteArray());
        QCOMPARE(probe.init(cabinet, QStringLiteral("门-key")), 0);
        // The same seeding as for plain cabinets: 15, 70 and 8 each plus one.
        QCOMPARE(QList<int>({probe.number("folder"), probe.number("doc"), probe.number("res")}), QList<int>({16, 71, 9}));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Opening the protected cabinet left its bytes as they were.
        QCOMPARE(file.readAll(), before);

        QFile log(home.file(QStringLiteral("debug.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray written = log.readAll();
        QVERIFY(!written.contains("wrong-word") && !written.contains("门-key"));

        // Opening the cabinet registered the library's VFS with SQLite, which outlives the
        // library: after unloading, SQLite must not be left holding pointers into it.
        QCOMPARE(probe.ask(QStringLiteral("findvfs kestrum-cab")), QStringLiteral("1"));
        QCOMPARE(probe.ask(QStringLiteral("close")), QStringLiteral("closed"));
        // After unloading, the name is gone from SQLite's list, which findvfs walks in full.
        QCOMPARE(probe.ask(QStringLiteral("findvfs kestrum-cab")), QStringLiteral("0"));
        // An unknown name checks that walking what remains of the list still completes.
        QCOMPARE(probe.ask(QStringLiteral("findvfs no-such-vfs")), QStringLiteral("0"));
    }

    void pathsLongerThanTheFieldAreRefused()
    {
        kestrum::test::TestHome home;
        // Grow a folder chain until the cabinet's path is exactly 263 bytes.
        QString dir = home.path() + QStringLiteral("d");
        // Each step adds 31 bytes until the folder is within 40 bytes of 263, leaving room for the
        // file name.
        while (dir.size() < 263 - 40)
            dir += QStringLiteral("/") + QString(30, QLatin1Char('f'));
        QVERIFY(QDir().mkpath(dir));
        // The name takes the rest: one byte for the slash, 263 - dir.size() - 5 letters and four
        // for ".cbt", 263 in all.
        const QString longest = dir + QLatin1Char('/') + QString(263 - dir.size() - 5, QLatin1Char('n'))
                                + QStringLiteral(".cbt");
        QCOMPARE(longest.toUtf8().size(), 263);
        QVERIFY(makeCabinet(longest, {12}, {3}, {4}));
        const QString tooLong = longest + QLatin1Char('x');
        QVERIFY(QFile::copy(longest, tooLong));

        Probe probe(m_block, home.path());
        QVERIFY(probe.ready());
        // 263 bytes plus the zero byte fill the 264-byte path field; one byte more answers -2.
        QCOMPARE(probe.init(longest), 0);
        QCOMPARE(readBlock(m_block).path, longest.toUtf8());
        QCOMPARE(probe.init(tooLong), -2);
        const BlockView block = readBlock(m_block);
        QCOMPARE(block.path, longest.toUtf8());
        // The refused call kept both the path and the counters; document 3 seeded 4.
        QCOMPARE(block.document, 4);
    }

    void getterStopsAtTheLargestValue()
    {
        kestrum::test::TestHome home;
        const QString nearTheEnd = home.file(QStringLiteral("end.cbt"));
        QVERIFY(makeCabinet(nearTheEnd, {INT_MAX}, {INT_MAX - 2}, {}));
        const QString beyond = home.file(QStringLiteral("beyond.cbt"));
        QVERIFY(makeCabinet(beyond, {}, {qint64(INT_MAX) + 1}, {}));

        Probe probe(m_block, home.path());
        QVERIFY(probe.ready());
        QCOMPARE(probe.init(nearTheEnd), 0);
        // Seeded at INT_MAX - 1; once the counter reaches INT_MAX, every later call answers
        // INT_MIN and the stored value stays at INT_MAX.
        QCOMPARE(probe.number("doc"), INT_MAX - 1);
        QCOMPARE(probe.number("doc"), INT_MIN);
        QCOMPARE(probe.number("doc"), INT_MIN);
        // Folder id INT_MAX leaves no next value, so the folder getter answers INT_MIN from the
        // start.
        QCOMPARE(probe.number("folder"), INT_MIN);
        QCOMPARE(probe.number("res"), 1);
        QCOMPARE(readBlock(m_block).document, INT_MAX);

        // A document id above INT_MAX cannot be seeded: -5, and the earlier path stays.
        QCOMPARE(probe.init(beyond), -5);
        QCOMPARE(readBlock(m_block).path, nearTheEnd.toUtf8());
    }

    void concurrentCallersNeverShareAnIdentifier()
    {
        kestrum::test::TestHome home;
        Probe first(m_block, home.path()), second(m_block, home.path());
        QVERIFY(first.ready() && second.ready());
        const int n = 20000;
        // Both probes draw 20000 document ids at the same time from a block that starts at 0.
        first.send("burst 20000");
        second.send("burst 20000");
        QSet<int> seen;
        for (Probe *p : {&first, &second}) {
            for (const QString &v : p->readLine().split(QLatin1Char(' ')))
                seen.insert(v.toInt());
        }
        // 40000 distinct values including 0 and 39999 means no id was handed out twice.
        QCOMPARE(seen.size(), 2 * n);
        QVERIFY(seen.contains(0) && seen.contains(2 * n - 1));
    }

    void theBlockEndsWithItsLastUser()
    {
        kestrum::test::TestHome home;
        const QString cabinet = home.file(QStringLiteral("a.cbt"));
        QVERIFY(makeCabinet(cabinet, {}, {9}, {}));
        {
            Probe first(m_block, home.path()), second(m_block, home.path());
            QVERIFY(first.ready() && second.ready());
            QCOMPARE(first.init(cabinet), 0);
            QVERIFY(first.quit());
            // first has quit and unloaded the library, but the block stays while second still has
            // it loaded.
            QCOMPARE(readBlock(m_block).document, 10);
            QCOMPARE(second.ask(QStringLiteral("close")), QStringLiteral("closed"));
            // When the last user unloads the library, the block is removed.
            QVERIFY(!readBlock(m_block).exists);
            QVERIFY(second.quit());
        }
        // A sole user that dies without unloading leaves its block behind; the next process
        // to load the library is alone with it and starts from zero.
        Probe crashing(m_block, home.path());
        QVERIFY(crashing.ready());
        QCOMPARE(crashing.init(cabinet), 0);
        crashing.kill();
        QVERIFY(readBlock(m_block).exists);
        Probe next(m_block, home.path());
        QVERIFY(next.ready());
        // The crashed probe's counters and path are gone: the new sole user starts from zero.
        QCOMPARE(next.number("doc"), 0);
        QCOMPARE(readBlock(m_block).path, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestTallyx)
#include "tst_idlib_tallyx.moc"
