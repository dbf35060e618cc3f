// Power cuts, simulated: each writing command of kestrum-cli (and mendle) is killed with SIGKILL
// at a random moment of its run, then the cabinet must open, pass `kestrum-cli check` (SQLite's
// page check, links to rows that exist, the full-text index in step with the rows), and
// the command run again must finish. The first round of each command runs to the end and times
// it; the later rounds kill it somewhere within that time.
//
//   KESTRUM_CRASH_ROUNDS=50 ctest -R crash_harness --output-on-failure   # a longer run
//   KESTRUM_CRASH_SEED=1234 ...                                          # repeat a run
#include "../updater/OldCabinetFixture.h"
#include "HttpTestServer.h"
#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>
#include <functional>

using namespace kestrum;
using namespace kestrum::test;

namespace {

const QByteArray kPassword = "secret";

int rounds()
{
    const int n = qEnvironmentVariableIntValue("KESTRUM_CRASH_ROUNDS");
    return n > 0 ? n : 3;
}

QRandomGenerator &killClock()
{
    static QRandomGenerator generator = [] {
        bool ok = false;
        quint32 seed = quint32(qEnvironmentVariableIntValue("KESTRUM_CRASH_SEED", &ok));
        if (!ok)
            seed = QRandomGenerator::global()->generate();
        qInfo("crash harness seed %u (KESTRUM_CRASH_SEED repeats it)", seed);
        return QRandomGenerator(seed);
    }();
    return generator;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

struct Run
{
    QString program;        // "kestrum-cli" or "mendle"
    QStringList args;
    QByteArray input = {};  // standard input
};

struct Result
{
    int code = -1;
    QByteArray out, err;
    qint64 ms = 0;
};

QProcess *start(const TestHome &home, const Run &run)
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRUM_HOME"), home.path());
    p->setProcessEnvironment(env);
    QStringList args = run.args;
    if (run.program == QLatin1String("kestrum-cli"))
        args = QStringList{QStringLiteral("--home"), home.path()} + args;
    p->start(binary(run.program), args);
    p->write(run.input);
    p->closeWriteChannel();
    return p;
}

// Runs to the end; KILLAFTERMS >= 0 kills the process that long after its start instead.
Result execute(const TestHome &home, const Run &run, qint64 killAfterMs = -1)
{
    std::unique_ptr<QProcess> p(start(home, run));
    QElapsedTimer clock;
    clock.start();
    Result r;
    if (killAfterMs >= 0) {
        if (!p->waitForFinished(int(killAfterMs)))
            p->kill();
        p->waitForFinished(30000);
        r.code = -2;
    } else if (p->waitForFinished(120000) && p->exitStatus() == QProcess::NormalExit) {
        r.code = p->exitCode();
    }
    r.ms = clock.elapsed();
    r.out = p->readAllStandardOutput();
    r.err = p->readAllStandardError();
    return r;
}

Result cli(const TestHome &home, const QStringList &args, const QByteArray &input = {})
{
    return execute(home, {QStringLiteral("kestrum-cli"), args, input});
}

// What must hold of CABINET after a kill: it opens (with or without the password) and is sound.
void expectSound(const TestHome &home, const QString &cabinet)
{
    const Result check = cli(home, {QStringLiteral("--cabinet"), cabinet, QStringLiteral("check")}, kPassword + '\n');
    QVERIFY2(check.code == 0, (cabinet.toUtf8() + ": " + check.out + check.err).constData());
}

// A tree of pages, each with two pictures of its own and one shared by all.
void makeSite(const QString &dir, int pages)
{
    writeFile(dir + QStringLiteral("/shared.gif"), QByteArray(2000, 'S'));
    for (int i = 0; i < pages; ++i) {
        const QString sub = dir + QStringLiteral("/part%1/").arg(i % 5);
        writeFile(sub + QStringLiteral("p%1.htm").arg(i),
                  QStringLiteral("<html><title>page %1</title><img src=\"a%1.gif\"><img src=\"b%1.png\">"
                                 "<img src=\"../shared.gif\"><p>%2</p></html>")
                      .arg(i)
                      .arg(QString(200, QLatin1Char('x')))
                      .toUtf8());
        writeFile(sub + QStringLiteral("a%1.gif").arg(i), QByteArray(3000 + i, 'A'));
        writeFile(sub + QStringLiteral("b%1.png").arg(i), QByteArray(1000 + i, 'B'));
    }
}

} // namespace

class TestCrashHarness : public QObject
{
    Q_OBJECT

    // Prepares a fresh home with PREPARE, then runs RUN to the end once (timing it), and in each
    // further round prepares again, kills RUN at a random moment, checks the cabinets and runs
    // RUN again to the end (when AGAIN says it can be).
    void killRounds(const std::function<Run(TestHome &)> &prepare, const std::function<QStringList(TestHome &)> &cabinets,
                    bool again = true)
    {
        qint64 full = 0;
        for (int round = 0; round < rounds(); ++round) {
            TestHome home;
            const Run run = prepare(home);
            if (QTest::currentTestFailed())
                return;
            const qint64 killAt = round == 0 ? -1 : qint64(killClock().bounded(quint32(std::max<qint64>(full, 1))));
            const Result r = execute(home, run, killAt);
            if (round == 0) {
                QVERIFY2(r.code == 0, (run.args.join(QLatin1Char(' ')).toUtf8() + ": " + r.out + r.err).constData());
                full = r.ms;
            } else {
                qInfo("round %d: killed after %lld of %lld ms", round, killAt, full);
            }
            // A killed mendle leaves its scratch copy; the next run is what removes it.
            for (const QString &cabinet : cabinets(home)) {
                if (QFile::exists(cabinet))
                    expectSound(home, cabinet);
                if (QTest::currentTestFailed()) {
                    qWarning("round %d, killed after %lld of %lld ms", round, killAt, full);
                    return;
                }
            }
            if (round > 0 && again) {
                const Result rerun = execute(home, run);
                QVERIFY2(rerun.code == 0, (QStringLiteral("round %1, killed after %2 ms, run again: ").arg(round).arg(killAt).toUtf8()
                                           + rerun.out + rerun.err).constData());
                for (const QString &cabinet : cabinets(home))
                    expectSound(home, cabinet);
            }
        }
    }

    static QString cabinetOf(TestHome &home) { return home.file(QStringLiteral("data/default.cbt")); }

    // The default cabinet filled by importing a site, for the commands that rewrite or copy it.
    static void fill(TestHome &home, int pages = 120)
    {
        makeSite(home.file(QStringLiteral("site")), pages);
        const Result r = cli(home, {QStringLiteral("import-dir"), QStringLiteral("--folder"), QStringLiteral("1"),
                                    home.file(QStringLiteral("site"))});
        QVERIFY2(r.code == 0, r.err.constData());
    }

private Q_SLOTS:
    void capture()
    {
        HttpTestServer server;
        QStringList list;
        server.addPage(QStringLiteral("/shared.gif"), QByteArray(2000, 'S'), "image/gif");
        for (int i = 0; i < 30; ++i) {
            server.addStall(QStringLiteral("/p/%1.htm").arg(i), 20 + i % 7 * 10,
                            QStringLiteral("<html><img src=\"/img/%1.gif\"><img src=\"/shared.gif\">page %1</html>").arg(i).toUtf8());
            server.addPage(QStringLiteral("/img/%1.gif").arg(i), QByteArray(4000, char('a' + i % 26)), "image/gif");
            list << server.url(QStringLiteral("/p/%1.htm").arg(i));
        }
        killRounds(
            [&](TestHome &home) {
                writeFile(home.file(QStringLiteral("list.txt")), list.join(QLatin1Char('\n')).toUtf8());
                writeFile(home.file(QStringLiteral("Kestrum.ini")), "[Download]\nTasksInterval=10\nTaskAmount=4\n");
                return Run{QStringLiteral("kestrum-cli"),
                           {QStringLiteral("capture"), QStringLiteral("--list"), home.file(QStringLiteral("list.txt"))}};
            },
            [](TestHome &home) { return QStringList{cabinetOf(home)}; });
    }

    void importDirectory()
    {
        killRounds(
            [](TestHome &home) {
                makeSite(home.file(QStringLiteral("site")), 200);
                return Run{QStringLiteral("kestrum-cli"), {QStringLiteral("import-dir"), QStringLiteral("--folder"),
                                                           QStringLiteral("1"), home.file(QStringLiteral("site"))}};
            },
            [](TestHome &home) { return QStringList{cabinetOf(home)}; });
    }

    void copyBetweenCabinets()
    {
        killRounds(
            [](TestHome &home) {
                fill(home);
                const QString other = home.file(QStringLiteral("other.cbt"));
                cli(home, {QStringLiteral("new"), other});
                return Run{QStringLiteral("kestrum-cli"), {QStringLiteral("copy"), QStringLiteral("1"), other, QStringLiteral("2")}};
            },
            [](TestHome &home) { return QStringList{cabinetOf(home), home.file(QStringLiteral("other.cbt"))}; });
    }

    void passwordChange()
    {
        // Run again would need to know which password the kill left; opening with either is the test.
        killRounds(
            [](TestHome &home) {
                fill(home);
                return Run{QStringLiteral("kestrum-cli"), {QStringLiteral("passwd"), QStringLiteral("--key-cost"), QStringLiteral("interactive")},
                           "\n" + kPassword + "\n"};
            },
            [](TestHome &home) { return QStringList{cabinetOf(home)}; }, false);
    }

    void compaction()
    {
        killRounds(
            [](TestHome &home) {
                fill(home);
                // Half the documents deleted for good, so compaction has pages to give back.
                SqlFile db(cabinetOf(home));
                db.exec(QStringLiteral("DELETE FROM TDep WHERE FDocID <= 60; DELETE FROM TDoc WHERE FDocID <= 60; "
                                       "DELETE FROM TRes WHERE FResID NOT IN (SELECT FResID FROM TDep)"));
                return Run{QStringLiteral("kestrum-cli"), {QStringLiteral("compact")}};
            },
            [](TestHome &home) { return QStringList{cabinetOf(home)}; });
    }

    void migration()
    {
        killRounds(
            [](TestHome &home) {
                const QString old = home.file(QStringLiteral("old.cbt"));
                if (!makeOldCabinet(old, QStringLiteral("1.0.8")))
                    qFatal("no old cabinet");
                SqlFile db(old);
                db.exec(QStringLiteral("insert into TDirectory (FDirID, FPDirID, FDirName) values (11, 0, 'x')"));
                const QByteArray content = "<html><img src=\"d.files\\p.gif\">" + QByteArray(20000, 'c') + "</html>";
                db.exec(QStringLiteral("begin"));
                for (int i = 1; i <= 1500; ++i) {
                    db.exec(QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName, FContent) values (?1, 11, ?2, ?3)"),
                            {i, QStringLiteral("d%1").arg(i), content});
                    db.exec(QStringLiteral("insert into TRes (FResID, FRes) values (?1, ?2)"), {i, QByteArray(5000, 'r')});
                    db.exec(QStringLiteral("insert into TDep (FDocID, FResID, FResName) values (?1, ?1, 'd.files\\p.gif')"), {i});
                }
                db.exec(QStringLiteral("commit"));
                return Run{QStringLiteral("mendle"), {old, home.file(QStringLiteral("new.cbt")), QStringLiteral("--yes"),
                                                      QStringLiteral("--template"), programDir() + QStringLiteral("template.tcb")}};
            },
            [](TestHome &home) { return QStringList{home.file(QStringLiteral("new.cbt"))}; });
    }
};

QTEST_GUILESS_MAIN(TestCrashHarness)
#include "tst_crash_harness.moc"
