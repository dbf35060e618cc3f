// Mendle's migration: every older layout copied into a fresh template, the checks that refuse,
// and the promise that the old cabinet (and a file the user keeps) is never touched.
#include "OldCabinetFixture.h"
#include "TestHome.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Registry.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/vfs/CabinetVfs.h"
#include "store/dmData.h"
#include "updater/Migration.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kestrum;
using test::SqlFile;

namespace {

// Collects what migrate reports through its hooks, so each test can count the replace questions,
// copy starts and finishes, and progress rows of one run.
struct Run
{
    // One entry per copied row. For example, the last entry of a nine-row copy is {9, 9, 100}.
    QList<QList<int>> progress;   // count, total, percent after each row
    int started = 0, finished = 0;
    // Starts false, so an existing target file is declined unless a test sets this first.
    bool replaceAnswer = false;
    int questions = 0;

    // The lambdas capture this, so the Run must outlive the migrate call that uses them.
    // confirmReplace counts every question but answers yes only when the text is exactly the
    // replace question and replaceAnswer is set.
    MigrationHooks hooks()
    {
        MigrationHooks h;
        h.confirmReplace = [this](const QString &question) {
            ++questions;
            return question == QLatin1String("This file already exists, replace existing file?") && replaceAnswer;
        };
        h.copyStarted = [this] { ++started; };
        h.copyFinished = [this] { ++finished; };
        h.progress = [this](int c, int t, int p) { progress.append({c, t, p}); };
        return h;
    }
};

// Returns an empty array when the file cannot be opened, so a contains() check against an
// unreadable file finds nothing.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// This is the same location defaultTemplatePath reports when no App Path is set, as checked in
// templateIsFoundThroughAppPath.
QString templateFile()
{
    return test::programDir() + QStringLiteral("template.tcb");
}

// Runs a migration that is expected to throw Error and returns its message. If migrate returns
// normally, the sentinel string makes the QCOMPARE show that nothing was refused. When run is
// null, a throwaway Run supplies the hooks.
QString refusal(const QString &oldPath, const QString &newPath, const QString &templ, Run *run = nullptr)
{
    Run local;
    try {
        migrate(oldPath, newPath, templ, (run ? run : &local)->hooks());
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no refusal>");
}

// Two user folders (one inside the other) and an old system folder, three documents (one in
// the recycle bin, one with no times), a text and a binary resource, two links.
void fillCommonRows(SqlFile &db, const QString &version)
{
    // Folder 11 hangs under system folder 2 with full times and a memo. Folder 12 sits inside 11
    // with null times, which the migration must fill with the current time.
    db.exec(QStringLiteral("insert into TDirectory (FDirID, FPDirID, FDirName, FSort, FCreateTime, FModifyTime, FProperty, FMemo) values "
                           "(11, 2, '新闻', 100, 45000.5, 45001.5, 7, 'memo'), (12, 11, 'sub', 100, null, null, 0, null)"));
    // Renaming the old system folder 3 lets the test show that the template's own name for it
    // survives.
    db.exec(QStringLiteral("update TDirectory set FDirName='old bin' where FDirID=3"));
    const QString docColumns = QStringLiteral("FDocID, FDirID, FDocName, FAuthor, FFormat, FFrom, FLabel, FCreateTime, FModifyTime, FState, FContent, FPostil");
    // Document 5 fills every column. Document 6 lies in folder 3 with null times and no postil.
    // Document 900 has empty content and sits in the nested folder.
    db.exec(QStringLiteral("insert into TDoc (%1) values (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)").arg(docColumns),
            {5, 11, QStringLiteral("页面"), QStringLiteral("me"), 1, QStringLiteral("http://a/"), 3, 45000.25, 45002.0, 7,
             QByteArray("<html>x</html>"), QStringLiteral("note")});
    db.exec(QStringLiteral("insert into TDoc (%1) values (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)").arg(docColumns),
            {6, 3, QStringLiteral("binned"), QString(), 0, QString(), 0, QVariant(), QVariant(), 6, QByteArray("text"), QVariant()});
    db.exec(QStringLiteral("insert into TDoc (%1) values (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)").arg(docColumns),
            {900, 12, QStringLiteral("third"), QString(), 1, QString(), 0, 45003.0, 45003.0, 6, QByteArray(), QVariant()});
    // These are plain string comparisons. They order correctly only because every version here has
    // the same one-digit "x.y.z" shape: "0.9.0" < "1.0.0" < "1.0.1" < "1.0.5".
    if (version >= QLatin1String("1.0.0"))
        db.exec(QStringLiteral("update TDoc set FScript=1"));
    // A non-zero expiry is written on purpose; the new cabinet must reset every FExpiresTime to 0.
    if (version >= QLatin1String("1.0.1"))
        db.exec(QStringLiteral("update TDoc set FExpiresTime=46000"));
    // Only the 1.0.8 layout has FDocExt. Document 5 keeps a null extension there, while the older
    // layouts have none at all.
    if (version == QLatin1String("1.0.8"))
        db.exec(QStringLiteral("update TDoc set FDocExt='.txt' where FDocID=6"));
    // In 1.0.0 a frame page's text is in FText and binary data in FRes. From 1.0.1 on, both live
    // in FRes. The expected new rows are identical either way. The 0.9.0 row is not copied at all.
    if (version == QLatin1String("1.0.0")) {
        db.exec(QStringLiteral("insert into TRes (FResID, FResType, FFrom, FCreateTime, FText, FRes) values "
                               "(1, 0, 'http://a/f.htm', 45000.0, '<frame page>', null), (2, 1, 'http://a/p.gif', null, 'ignored', x'474946')"));
    } else if (version >= QLatin1String("1.0.1")) {
        db.exec(QStringLiteral("insert into TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) values "
                               "(1, 0, 'http://a/f.htm', 45000.0, 46000, '<frame page>'), (2, 1, 'http://a/p.gif', null, 46000, x'474946')"));
    } else {
        db.exec(QStringLiteral("insert into TRes (FResID, FFrom, FRes) values (1, 'http://a/f.htm', 'x')"));
    }
    // FIDs 40 and 41 let the test show that dependency ids are renumbered rather than carried
    // over. The backslash in the second name must survive unchanged.
    db.exec(QStringLiteral("insert into TDep (FID, FDocID, FResID, FResName) values (40, 5, 1, 'f.htm'), (41, 5, 2, 'img\\p.gif')"));
}

} // namespace

class TestUpdaterMigration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One row per older layout the migration accepts.
    void migratesEveryOlderLayout_data()
    {
        QTest::addColumn<QString>("version");
        for (const char *v : {"0.9.0", "1.0.0", "1.0.1", "1.0.5", "1.0.6", "1.0.8"})
            QTest::newRow(v) << QString::fromLatin1(v);
    }

    void migratesEveryOlderLayout()
    {
        QFETCH(QString, version);
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("old.cbt"));
        const QString newPath = home.file(QStringLiteral("new.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, version));
        {
            SqlFile db(oldPath);
            fillCommonRows(db, version);
            QVERIFY2(db.ok(), qPrintable(db.error()));
        }
        // A digest taken before the run proves afterwards that the old cabinet is byte-for-byte
        // unchanged.
        const QByteArray oldDigest = test::fileDigest(oldPath);
        // A 0.9.0 cabinet's resources and dependencies are not migrated, so the expected row count
        // and checks differ.
        const bool hasResources = version != QLatin1String("0.9.0");

        Run run;
        // OLE dates count days, so 1.0 / 86400 is one second of slack on each side for times that
        // the migration stamps itself.
        const double before = toOleDate(QDateTime::currentDateTime()) - 1.0 / 86400;
        QCOMPARE(migrate(oldPath, newPath, templateFile(), run.hooks()), MigrationOutcome::Migrated);
        const double after = toOleDate(QDateTime::currentDateTime()) + 1.0 / 86400;

        QCOMPARE(test::fileDigest(oldPath), oldDigest);
        // Reading the old cabinet must leave no WAL or rollback journal next to it.
        QVERIFY(!QFile::exists(oldPath + QStringLiteral("-wal")) && !QFile::exists(oldPath + QStringLiteral("-journal")));
        // No .part file from building the new cabinet may remain once it is done.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList());
        // The progress hook fires once per copied row: 2 folders + 3 documents + 2 resources + 2
        // dependencies = 9. For 0.9.0 the total is 5.
        const int total = 2 + 3 + (hasResources ? 2 + 2 : 0);
        QCOMPARE(run.progress.size(), total);
        QCOMPARE(run.progress.last(), QList<int>({total, total, 100}));
        QCOMPARE(run.started, 1);
        QCOMPARE(run.finished, 1);

        SqlFile db(newPath);
        // The version comes from the template, not from the old cabinet.
        QCOMPARE(db.value(QStringLiteral("select FValue from TSysParam where FName='DBVer'")).toString(), QStringLiteral("1.0.9"));
        // The template's system folders stay; the old ones are not copied.
        QCOMPARE(db.value(QStringLiteral("select FDirName from TDirectory where FDirID=3")).toString(), QStringLiteral("垃圾箱"));
        // A user folder with every value present is copied as is, including its times, property
        // and memo.
        QCOMPARE(db.rows(QStringLiteral("select FDirID, FPDirID, FDirName, FCreateTime, FModifyTime, FProperty, FMemo from TDirectory where FDirID=11")),
                 QList<QVariantList>({{qint64(11), qint64(2), QStringLiteral("新闻"), 45000.5, 45001.5, qint64(7), QStringLiteral("memo")}}));
        // Folder 12 had null times, so its creation time must fall inside the before/after window.
        const double folderTime = db.value(QStringLiteral("select FCreateTime from TDirectory where FDirID=12")).toDouble();
        QVERIFY(folderTime >= before && folderTime <= after);

        // Documents keep their ids and folders, including document 6 in recycle-bin folder 3, even
        // though folder 3 itself comes from the template.
        QCOMPARE(db.rows(QStringLiteral("select FDocID, FDirID from TDoc order by FDocID")),
                 QList<QVariantList>({{qint64(5), qint64(11)}, {qint64(6), qint64(3)}, {qint64(900), qint64(12)}}));
        QCOMPARE(db.value(QStringLiteral("select count(*) from TDoc where FExpiresTime<>0")).toInt(), 0);
        // A 1.0.8 extension is kept, so document 6 keeps ".txt". A null one stays empty, as for
        // document 5 in 1.0.8. Layouts without the column get ".htm".
        const QString binnedExt = version == QLatin1String("1.0.8") ? QStringLiteral(".txt") : QStringLiteral(".htm");
        QCOMPARE(db.value(QStringLiteral("select FDocExt from TDoc where FDocID=6")).toString(), binnedExt);
        QCOMPARE(db.value(QStringLiteral("select FDocExt from TDoc where FDocID=5")).toString(),
                 version == QLatin1String("1.0.8") ? QString() : QStringLiteral(".htm"));
        // Only layouts from 1.0.0 on had FScript set to 1 by fillCommonRows. For 0.9.0 the column
        // reads 0.
        QCOMPARE(db.value(QStringLiteral("select FScript from TDoc where FDocID=5")).toInt(), version == QLatin1String("0.9.0") ? 0 : 1);
        QCOMPARE(db.rows(QStringLiteral("select FDocName, FLabel, FState, FContent, FPostil, FCreateTime from TDoc where FDocID=5")),
                 QList<QVariantList>({{QStringLiteral("页面"), qint64(3), qint64(7), QByteArray("<html>x</html>"), QStringLiteral("note"), 45000.25}}));
        // With no times in the old row, the creation time is stamped and the modification time is
        // set equal to it.
        const QVariantList undated = db.rows(QStringLiteral("select FCreateTime, FModifyTime from TDoc where FDocID=6")).value(0);
        QVERIFY(undated.value(0).toDouble() >= before && undated.value(0).toDouble() <= after);
        QCOMPARE(undated.value(1), undated.value(0));

        // With 0.9.0, both resource tables of the new cabinet stay empty, so the remaining checks
        // do not apply.
        if (!hasResources) {
            QCOMPARE(db.value(QStringLiteral("select count(*) from TRes")).toInt(), 0);
            QCOMPARE(db.value(QStringLiteral("select count(*) from TDep")).toInt(), 0);
            return;
        }
        // Resource blobs and creation times are carried over. Unlike documents, a null resource
        // time stays null. Every expiry becomes 0.0.
        QCOMPARE(db.rows(QStringLiteral("select FResID, FResType, FRes, FCreateTime, FExpiresTime from TRes order by FResID")),
                 QList<QVariantList>({{qint64(1), qint64(0), QByteArray("<frame page>"), 45000.0, 0.0},
                                      {qint64(2), qint64(1), QByteArray("GIF"), QVariant(), 0.0}}));
        QCOMPARE(db.rows(QStringLiteral("select FDocID, FResID, FResName from TDep order by FResID")),
                 QList<QVariantList>({{qint64(5), qint64(1), QStringLiteral("f.htm")},
                                      {qint64(5), qint64(2), QStringLiteral("img\\p.gif")}}));
        // No FID of 40 or above survives, showing the old dependency ids were not reused.
        QVERIFY(db.value(QStringLiteral("select count(*) from TDep where FID>=40")).toInt() == 0);
    }

    // A 1.0.8 cabinet with rows in every copied table: 2 folders + 10 documents + 5 resources + 7
    // dependencies + 1 download command + 3 stored searches + 4 search nodes = 32 progress rows.
    void aFullLayout108CabinetShows32Of32()
    {
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("old.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.8")));
        {
            SqlFile db(oldPath);
            db.exec(QStringLiteral("insert into TDirectory (FDirID, FPDirID, FDirName) values (11, 2, 'a'), (12, 2, 'b')"));
            for (int i = 1; i <= 10; ++i)
                db.exec(QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName, FDocExt, FCreateTime) values (?1, 11, 'd', '.htm', 45000)"), {i});
            for (int i = 1; i <= 5; ++i)
                db.exec(QStringLiteral("insert into TRes (FResID, FResType, FFrom, FRes) values (?1, 1, 'http://r/', x'00ff')"), {i});
            for (int i = 1; i <= 7; ++i)
                db.exec(QStringLiteral("insert into TDep (FDocID, FResID, FResName) values (?1, ?2, 'r.gif')"), {i, (i % 5) + 1});
            db.exec(QStringLiteral("insert into TAutoDownCmd values ('http://dir/', '.*\\.htm', 12)"));
            db.exec(QStringLiteral("insert into TSrhCmdStore values (1, 'SRH_NAME', 'x'), (1, 'SRH_STR', 'y'), (2, 'SRH_NAME', 'z')"));
            db.exec(QStringLiteral("insert into TSrhConstruction values (1, 0, 'one', 'm'), (2, 1, 'two', null), (3, 0, 'three', null), (4, 3, 'four', null)"));
            QVERIFY2(db.ok(), qPrintable(db.error()));
        }
        Run run;
        QCOMPARE(migrate(oldPath, home.file(QStringLiteral("new.cbt")), templateFile(), run.hooks()), MigrationOutcome::Migrated);
        QCOMPARE(run.progress.size(), 32);
        // The first row reports 1 of 32, and 1/32 is 3.125 percent, which is reported as 3.
        QCOMPARE(run.progress.first(), QList<int>({1, 32, 3}));
        QCOMPARE(run.progress.last(), QList<int>({32, 32, 100}));
        SqlFile db(home.file(QStringLiteral("new.cbt")));
        QCOMPARE(db.rows(QStringLiteral("select * from TAutoDownCmd")),
                 QList<QVariantList>({{QStringLiteral("http://dir/"), QStringLiteral(".*\\.htm"), qint64(12)}}));
        QCOMPARE(db.value(QStringLiteral("select group_concat(FSID || FMethod || FParam, ',') from TSrhCmdStore")).toString(),
                 QStringLiteral("1SRH_NAMEx,1SRH_STRy,2SRH_NAMEz"));
        QCOMPARE(db.value(QStringLiteral("select group_concat(FSID || ':' || FPSID || FName, ',') from TSrhConstruction")).toString(),
                 QStringLiteral("1:0one,2:1two,3:0three,4:3four"));
        // A blob that contains a zero byte must keep both its bytes.
        QCOMPARE(db.value(QStringLiteral("select FRes from TRes where FResID=3")).toByteArray(), QByteArray("\x00\xff", 2));

        // The collector itself accepts the result.
        Connection opened;
        // The new cabinet is opened with the application's own data-module routines. An exception
        // thrown from checkLayout would fail the test.
        TdmData::openDatabaseFile(opened, home.file(QStringLiteral("new.cbt")), QString(), nullptr);
        QCOMPARE(TdmData::readLayoutVersion(opened), QStringLiteral("1.0.9"));
        TdmData::checkLayout(opened, home.file(QStringLiteral("new.cbt")));
    }

    // A stop from the progress callback ends the copy: no new cabinet, no file left beside it.
    void cancelledMigrationWritesNothing()
    {
        // Ten documents give the copy enough rows for the cancel at row 3 to stop it partway.
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("old.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.8")));
        {
            SqlFile db(oldPath);
            for (int i = 1; i <= 10; ++i)
                db.exec(QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName, FDocExt, FCreateTime) values (?1, 1, 'd', '.htm', 45000)"), {i});
            QVERIFY2(db.ok(), qPrintable(db.error()));
        }
        Run run;
        // hooks.cancel points at this flag, and the replaced progress hook sets it when row 3 is
        // reported.
        std::atomic<bool> cancel{false};
        MigrationHooks hooks = run.hooks();
        hooks.cancel = &cancel;
        // Replacing progress means run.progress stays empty. The other hooks still record into
        // run.
        hooks.progress = [&](int count, int, int) {
            if (count == 3)
                cancel = true;
        };
        // The target gets a directory of its own, so the final listing, hidden files included,
        // shows everything the cancelled run left there.
        QDir().mkpath(home.file(QStringLiteral("sub")));
        QCOMPARE(migrate(oldPath, home.file(QStringLiteral("sub/new.cbt")), templateFile(), hooks), MigrationOutcome::Cancelled);
        // copyFinished fires even after a cancel.
        QCOMPARE(run.finished, 1);   // the progress window closes
        QCOMPARE(QDir(home.file(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void missingColumnsTakeTheirReplacement()
    {
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("odd.cbt"));
        {
            // A 1.0.8 cabinet someone trimmed: no extension, note or state on its documents.
            SqlFile db(oldPath);
            // The version key is written in lowercase. TDirectory has no ids and TDoc only three
            // columns, yet the migration still accepts the file.
            db.exec(QStringLiteral("create table TSysParam (FName text, FValue text);"
                                   "insert into TSysParam values ('dbver', '1.0.8');"
                                   "create table TDirectory (FDirID integer, FDirName text);"
                                   "create table TDoc (FDocID integer, FDirID integer, FDocName text);"
                                   "insert into TDoc values (1, 1, 'only');"));
            QVERIFY2(db.ok(), qPrintable(db.error()));
        }
        QCOMPARE(migrate(oldPath, home.file(QStringLiteral("new.cbt")), templateFile(), Run().hooks()), MigrationOutcome::Migrated);
        SqlFile db(home.file(QStringLiteral("new.cbt")));
        const QVariantList row = db.rows(QStringLiteral("select FDocExt, FState, FPostil, FExpiresTime, FCreateTime > 0 from TDoc")).value(0);
        // Missing document columns get defaults: ".htm" extension, state 6, null postil, expiry 0,
        // and a stamped creation time greater than 0.
        QCOMPARE(row, QVariantList({QStringLiteral(".htm"), qint64(6), QVariant(), 0.0, qint64(1)}));

        // A TDoc without its id column cannot be mapped, so this cabinet must be refused by name
        // before any target file appears.
        const QString keyless = home.file(QStringLiteral("keyless.cbt"));
        {
            SqlFile db(keyless);
            db.exec(QStringLiteral("create table TSysParam (FName text, FValue text);"
                                   "insert into TSysParam values ('DBVer', '0.9.0');"
                                   "create table TDoc (FDirID integer, FDocName text);"));
        }
        QCOMPARE(refusal(keyless, home.file(QStringLiteral("k.cbt")), templateFile()),
                 QStringLiteral("The old cabinet's table TDoc has no column FDocID."));
        QVERIFY(!QFile::exists(home.file(QStringLiteral("k.cbt"))));
    }

    void refusesBeforeWritingAnything()
    {
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("Old.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.6")));
        const QString sameFile = QStringLiteral("Please save the old version cabinet as a new cabinet!");
        // Differing only in letter case still counts as the same file.
        QCOMPARE(refusal(oldPath, home.file(QStringLiteral("OLD.CBT")), templateFile()), sameFile);
        // Leading and trailing spaces are trimmed before comparing.
        QCOMPARE(refusal(QStringLiteral("  ") + oldPath, oldPath + QStringLiteral(" "), templateFile()), sameFile);
        QCOMPARE(refusal(oldPath, home.path() + QStringLiteral("./Old.cbt"), templateFile()), sameFile);
        // A symbolic link to the old cabinet is recognised as the same file.
        QVERIFY(QFile::link(oldPath, home.file(QStringLiteral("link.cbt"))));
        QCOMPARE(refusal(oldPath, home.file(QStringLiteral("link.cbt")), templateFile()), sameFile);
        QVERIFY(QDir().mkpath(home.file(QStringLiteral("sub"))));
        // A path that leaves and re-enters through ".." is normalised before the comparison.
        QCOMPARE(refusal(oldPath, home.file(QStringLiteral("sub/../Old.cbt")), templateFile()), sameFile);

        const QString newPath = home.file(QStringLiteral("new.cbt"));
        // A missing template is reported with its path and a reinstall hint.
        QCOMPARE(refusal(oldPath, newPath, home.file(QStringLiteral("none.tcb"))),
                 QStringLiteral("missing file：%1\nplease reinstall.").arg(home.file(QStringLiteral("none.tcb"))));
        const QString oldTemplate = home.file(QStringLiteral("template.tcb"));
        // A template that is itself at 1.0.8 is refused with both the found and the required
        // versions.
        QVERIFY(test::makeOldCabinet(oldTemplate, QStringLiteral("1.0.8")));
        QCOMPARE(refusal(oldPath, newPath, oldTemplate),
                 QStringLiteral("The template version is incorrect!\nThis is V1.0.8, requery V1.0.9"));
        QCOMPARE(refusal(home.file(QStringLiteral("gone.cbt")), newPath, templateFile()),
                 QStringLiteral("missing file：%1").arg(home.file(QStringLiteral("gone.cbt"))));

        const QString current = home.file(QStringLiteral("current.cbt"));
        // A copy of the template is already at the current layout, so there is nothing to migrate.
        QVERIFY(QFile::copy(templateFile(), current));
        QCOMPARE(refusal(current, newPath, templateFile()), QStringLiteral("The cabinet has been updated!"));
        const QString future = home.file(QStringLiteral("future.cbt"));
        QVERIFY(test::makeOldCabinet(future, QStringLiteral("1.0.8")));
        // A version string that is not one of the known layouts is refused and echoed back.
        SqlFile(future).exec(QStringLiteral("update TSysParam set FValue='2.0'"));
        QCOMPARE(refusal(future, newPath, templateFile()), QStringLiteral("unknown layout version: 2.0"));
        // None of the refusals above created the target file.
        QVERIFY(!QFile::exists(newPath));

        const QString copyOfTemplate = home.file(QStringLiteral("t.tcb"));
        QVERIFY(QFile::copy(templateFile(), copyOfTemplate));
        const QByteArray templateDigest = test::fileDigest(copyOfTemplate);
        // A target equal to the template is refused, and the template's digest must stay the same.
        QVERIFY(refusal(oldPath, copyOfTemplate, copyOfTemplate).startsWith(QStringLiteral("The new cabinet cannot be the template")));
        QCOMPARE(test::fileDigest(copyOfTemplate), templateDigest);
    }

    void anExistingNewFileIsReplacedOnlyOnYes()
    {
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("old.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.1")));
        const QString newPath = home.file(QStringLiteral("keep.cbt"));
        QFile keep(newPath);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("the user's own file");
        keep.close();
        const QByteArray oldDigest = test::fileDigest(oldPath);
        const QByteArray keptDigest = test::fileDigest(newPath);

        // Answering no ends the run as Declined after exactly one question. The copy never starts,
        // and both files keep their digests.
        Run no;
        QCOMPARE(migrate(oldPath, newPath, templateFile(), no.hooks()), MigrationOutcome::Declined);
        QCOMPARE(no.questions, 1);
        QCOMPARE(no.started, 0);
        QCOMPARE(test::fileDigest(newPath), keptDigest);
        QCOMPARE(test::fileDigest(oldPath), oldDigest);

        // A copy that fails halfway leaves the file being replaced as it was.
        SqlFile(oldPath).exec(QStringLiteral("insert into TDep (FDocID, FResID, FResName) values (null, 1, 'x')"));
        // Once the user has agreed to replace the file, a dependency row with a null FDocID makes
        // the copy fail on a NOT NULL constraint. The finished hook still fires, the kept file is
        // untouched, and no .part file remains.
        Run failing;
        failing.replaceAnswer = true;
        QVERIFY(refusal(oldPath, newPath, templateFile(), &failing).contains(QStringLiteral("NOT NULL")));
        QCOMPARE(failing.finished, 1);
        QCOMPARE(test::fileDigest(newPath), keptDigest);
        QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList());

        // With the bad row gone and the answer yes, the existing file is replaced by a 1.0.9
        // cabinet.
        SqlFile(oldPath).exec(QStringLiteral("delete from TDep"));
        Run yes;
        yes.replaceAnswer = true;
        QCOMPARE(migrate(oldPath, newPath, templateFile(), yes.hooks()), MigrationOutcome::Migrated);
        QCOMPARE(SqlFile(newPath).value(QStringLiteral("select FValue from TSysParam where FName='DBVer'")).toString(),
                 QStringLiteral("1.0.9"));
    }

    // A protected cabinet's rows never reach the disk in clear, not even in the part file the new
    // cabinet is built in; the parts a killed run left behind are removed by the next run.
    void aProtectedCabinetIsBuiltEncryptedFromTheStart()
    {
        test::TestHome home;
        const QString oldPath = home.file(QStringLiteral("locked.cbt"));
        QVERIFY(test::makeOldCabinet(oldPath, QStringLiteral("1.0.8")));
        // A distinctive byte string, searched for in raw files to detect any plaintext.
        const QByteArray marker = QByteArrayLiteral("ZQXSECRETMARK");
        for (int i = 1; i <= 40; ++i)
            SqlFile(oldPath).exec(QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName, FContent) values (?1, 1, ?2, ?3)"),
                                  {i, QString::fromLatin1(marker) + QString::number(i), marker.repeated(50)});
        // The old cabinet is rewritten in place with a password, using minimal key-derivation
        // parameters.
        cabvfs::RewriteTarget protect;
        protect.protection = cabvfs::RewriteTarget::Protection::Set;
        protect.newPassword = "口令 word";
        protect.kdf = cabvfs::KdfParams::minimal();
        cabvfs::rewriteCabinet(QFile::encodeName(oldPath).toStdString(), std::nullopt, protect);

        // These imitate what a killed run left for new.cbt: a part file and its WAL and SHM
        // siblings, each holding the marker in clear.
        const QStringList leftovers{QStringLiteral(".new.cbt.Ab12Cd.part"), QStringLiteral(".new.cbt.Ab12Cd.part-wal"),
                                    QStringLiteral(".new.cbt.Ab12Cd.part-shm")};
        for (const QString &name : leftovers) {
            QFile f(home.file(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(marker);
        }
        // This part file belongs to another cabinet name and must survive the cleanup.
        const QString unrelated = home.file(QStringLiteral(".other.cbt.Ab12Cd.part"));
        QVERIFY(QFile::copy(home.file(leftovers.first()), unrelated));

        Run run;
        MigrationHooks hooks = run.hooks();
        // Supplies the cabinet's password and returns true so the migration goes on.
        hooks.askPassword = [](const QString &, QString *password) {
            *password = QStringLiteral("口令 word");
            return true;
        };
        int looked = 0;
        // On every progress row, each file whose name contains "new.cbt." is checked. It must not
        // be a leftover (those are gone before copying starts), must not hold the marker, and a
        // .part file must already classify as Protected.
        hooks.progress = [&](int, int, int) {
            const QStringList parts = QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("new.cbt."));
            for (const QString &name : parts) {
                QVERIFY2(!leftovers.contains(name), qPrintable(name));
                QVERIFY2(!bytesOf(home.file(name)).contains(marker), qPrintable(name));
                if (name.endsWith(QLatin1String(".part"))) {
                    QCOMPARE(cabvfs::classify(QFile::encodeName(home.file(name)).toStdString()), cabvfs::FileKind::Protected);
                    ++looked;
                }
            }
        };
        const QString newPath = home.file(QStringLiteral("new.cbt"));
        QCOMPARE(migrate(oldPath, newPath, templateFile(), hooks), MigrationOutcome::Migrated);
        // At least one .part inspection per migrated document.
        QVERIFY(looked >= 40);
        // After success, no part, WAL or SHM file for new.cbt remains.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("new.cbt.")), QStringList());
        QVERIFY(QFile::exists(unrelated));
        QVERIFY(!bytesOf(newPath).contains(marker));
        // Opening with the same password and counting 40 marked documents shows that the encrypted
        // copy holds all the rows.
        Connection db;
        db.open(newPath, QStringLiteral("口令 word"));
        Statement st(db, QStringLiteral("select count(*) from TDoc where FDocName like 'ZQXSECRETMARK%'"));
        QVERIFY(st.step());
        QCOMPARE(st.intValue(0), 40);
    }

    // Without an App Path value, the template is looked for in the program directory. Once App
    // Path is written under LocalMachine, that directory is used instead.
    void templateIsFoundThroughAppPath()
    {
        test::TestHome home;
        QCOMPARE(defaultTemplatePath(), test::programDir() + QStringLiteral("template.tcb"));
        RegistryKey(RegistryKey::LocalMachine).setText(QStringLiteral("App Path"), home.file(QStringLiteral("install")));
        QCOMPARE(defaultTemplatePath(), home.file(QStringLiteral("install/template.tcb")));
    }
};

// The migration tests need no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestUpdaterMigration)
#include "tst_updater_migration.moc"
