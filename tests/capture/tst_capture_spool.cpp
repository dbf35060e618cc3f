// The snapshot spool between the native host and Kestrum: an entry written whole is taken once
// and stored as one document with the resources it holds; an entry cut short, over the bound, or
// naming anything outside the spool is refused, and nothing of it is left behind.
#include "CaptureFixture.h"
#include "HttpTestServer.h"
#include "capture/CaptureRequests.h"
#include "capture/CaptureWay.h"
#include "capture/DownloadTask.h"
#include "capture/SnapshotSpool.h"
#include "capture/TaskList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Hidden and system entries are listed too, so any leftover, whatever its kind, makes the
// emptiness checks fail.
QStringList spoolEntries()
{
    return QDir(spool::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A complete entry with the page and one picture; returns its name.
QString writeEntry(const QString &url, const QByteArray &page, const QString &pictureUrl, const QByteArray &picture)
{
    // Errors from the appends are not checked here; finish decides, and a failed finish gives an
    // empty name.
    spool::TSpoolWriter w;
    QString error;
    if (!w.begin(url, QStringLiteral("From the browser"), &error))
        return {};
    // The page comes in two pieces, as large parts do.
    w.append(QStringLiteral("page"), url, page.left(10), &error);
    w.append(QStringLiteral("page"), url, page.mid(10), &error);
    // The picture is stored under pictureUrl, the same address the page's img uses, so the task
    // can take it from the snapshot instead of fetching it.
    w.append(QStringLiteral("resource"), pictureUrl, picture, &error);
    return w.finish(&error).value_or(QString());
}

} // namespace

class TestCaptureSpool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entryIsTakenOnceAndStoredAsOneDocument()
    {
        Cabinet cab;
        HttpTestServer server;
        // What the server would send without the session: the login page and another picture.
        server.addPage(QStringLiteral("/paid/article.htm"), "<p>please log in</p>");
        server.addPage(QStringLiteral("/paid/photo.png"), "PNG-without-session", "image/png");
        server.addPage(QStringLiteral("/public/logo.png"), "PNG-logo", "image/png");
        const QString url = server.url(QStringLiteral("/paid/article.htm"));
        const QByteArray page = "<html><head><meta charset=\"utf-8\"></head><body><p>the paid article's text</p>"
                                "<img src=\"" + server.url(QStringLiteral("/paid/photo.png")).toUtf8() + "\">"
                                "<img src=\"" + server.url(QStringLiteral("/public/logo.png")).toUtf8() + "\"></body></html>";
        const QString name = writeEntry(url, page, server.url(QStringLiteral("/paid/photo.png")), "PNG-with-session");
        QVERIFY(!name.isEmpty());
        // lstat does not follow links, so the spool folder itself must be a real folder with mode
        // 0700.
        struct stat st{};
        QCOMPARE(::lstat(QFile::encodeName(QDir::cleanPath(spool::folder())).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);

        QString error;
        // Taking an entry removes it from the spool: the folder is empty afterwards, and a second
        // take of the same name fails.
        std::optional<spool::TSnapshot> snapshot = spool::takeEntry(name, &error);
        QVERIFY2(snapshot, qPrintable(error));
        QVERIFY(spoolEntries().isEmpty());
        QVERIFY(!spool::takeEntry(name, &error));   // once only

        TDownloadTask::Options o = options(url);
        // The snapshot goes to the task as a shared const object, moved out of the taken optional.
        o.snapshot = std::make_shared<const spool::TSnapshot>(std::move(*snapshot));
        TTaskList list;
        auto *task = new TDownloadTask(o, cab.dm(), &list);
        QVERIFY(waitFinished({task}));
        QCOMPARE(task->state(), int(TDownloadTask::Done));
        QCOMPARE(server.hits(QStringLiteral("/paid/article.htm")), 0);
        QCOMPARE(server.hits(QStringLiteral("/paid/photo.png")), 0);
        // The logo is not in the snapshot, so the task fetches it, exactly once.
        QCOMPARE(server.hits(QStringLiteral("/public/logo.png")), 1);   // not in the snapshot: fetched
        const auto doc = cab.rows(QStringLiteral("SELECT FFrom, FContent FROM TDoc"));
        QCOMPARE(doc.size(), 1);
        QCOMPARE(doc[0][0], url);
        QVERIFY(doc[0][1].contains(QLatin1String("the paid article's text")));
        // The stored photo holds the snapshot's bytes, not the server's "PNG-without-session".
        QCOMPARE(cab.rows(QStringLiteral("SELECT FRes FROM TRes WHERE FFrom = ?1"), {server.url(QStringLiteral("/paid/photo.png"))})[0][0],
                 QStringLiteral("PNG-with-session"));
        QCOMPARE(captureWayOf(cab.db(), task->docId()), CaptureWay::AsShown);
    }

    void refusedEntriesLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        // Each reason is matched as a substring of the error that takeEntry gives.
        QTest::newRow("cut short: no manifest") << "no manifest" << "cut short";
        QTest::newRow("cut short: a part short of its size") << "short part" << "cut short";
        QTest::newRow("over the bound") << "oversized" << "larger than 256 MB";
        QTest::newRow("a part outside the entry") << "outside part" << "does not hold";
        QTest::newRow("an entry name leading out") << "outside name" << "not the name";
        QTest::newRow("an entry that is a link out of the spool") << "link" << "not a private folder";
    }
    void refusedEntriesLeaveNothingBehind()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        TestHome home;
        QTemporaryDir outside;
        // This file outside the spool must survive every refusal.
        QFile victim(outside.filePath(QStringLiteral("keep.txt")));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("outside");
        victim.close();

        QString name = writeEntry(QStringLiteral("http://s.example/p.htm"), "<p>page of the snapshot</p>",
                                  QStringLiteral("http://s.example/a.png"), "PNG");
        QVERIFY(!name.isEmpty());
        const QString dir = spool::folder() + name;
        // Rewrites manifest.json by plain byte replacement; a failure is recorded if the expected
        // text is absent, so a change in the manifest's layout shows up here.
        auto setManifest = [&](const QByteArray &from, const QByteArray &to) {
            QFile m(dir + QStringLiteral("/manifest.json"));
            QVERIFY(m.open(QIODevice::ReadOnly));
            QByteArray text = m.readAll();
            m.close();
            QVERIFY(text.contains(from));
            text.replace(from, to);
            QVERIFY(m.open(QIODevice::WriteOnly | QIODevice::Truncate));
            m.write(text);
        };
        if (damage == QLatin1String("no manifest")) {
            QVERIFY(QFile::remove(dir + QStringLiteral("/manifest.json")));
        } else if (damage == QLatin1String("short part")) {
            // The part p1 is cut to one byte, shorter than the size its manifest records.
            QVERIFY(::truncate(QFile::encodeName(dir + QStringLiteral("/p1")).constData(), 1) == 0);
        } else if (damage == QLatin1String("oversized")) {
            // Two sparse parts of 200 MB each: refused before either is read.
            for (const char *part : {"/p0", "/p1"})
                QVERIFY(::truncate(QFile::encodeName(dir + QString::fromLatin1(part)).constData(), 200 * 1024 * 1024) == 0);
            // The recorded sizes 27 (the page's bytes) and 3 (the picture's) both become
            // 209715200, 200 MiB each, 400 MiB together; the sparse files match, so only the bound
            // can refuse them.
            setManifest("\"size\":27", "\"size\":209715200");
            setManifest("\"size\":3", "\"size\":209715200");
        } else if (damage == QLatin1String("outside part")) {
            // The file of part p1 becomes a relative path that climbs out of the entry to
            // keep.txt.
            setManifest("\"file\":\"p1\"", "\"file\":\"../../" + QFile::encodeName(outside.filePath(QStringLiteral("keep.txt"))) + "\"");
        } else if (damage == QLatin1String("outside name")) {
            // The name leads from the spool to the outside temporary folder, while the real entry
            // is left untouched in the spool.
            name = QStringLiteral("../") + QFileInfo(outside.path()).fileName();
        } else if (damage == QLatin1String("link")) {
            // The entry folder is swapped for a symbolic link to the outside folder; the refusal
            // removes the link but must not touch its target.
            QVERIFY(QDir(dir).removeRecursively());
            QVERIFY(QFile::link(outside.path(), dir));
        }
        QString error;
        QVERIFY(!spool::takeEntry(name, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Only the "outside name" case leaves the real entry in place, so it is removed by hand
        // there.
        if (damage != QLatin1String("outside name"))
            QVERIFY2(spoolEntries().isEmpty(), qPrintable(spoolEntries().join(QLatin1Char(' '))));
        else
            QVERIFY(QDir(dir).removeRecursively());
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("keep.txt"))));
    }

    // What the window does with the host's hand-over: the entry becomes the task of a new
    // document in the folder, named as the tab was, and is gone from the spool; an entry it
    // refuses makes no task.
    void handedOverEntryBecomesATask()
    {
        Cabinet cab;
        HttpTestServer server;
        server.addPage(QStringLiteral("/a.htm"), "<p>as sent</p>");
        const QString url = server.url(QStringLiteral("/a.htm"));
        const QString name = writeEntry(url,
            "<html><body><p>as shown</p><img src=\"" + server.url(QStringLiteral("/b.png")).toUtf8() + "\"></body></html>",
            server.url(QStringLiteral("/b.png")), "PNG-from-tab");
        TTaskList list;
        QString error;
        // The task's title comes from the title given to begin.
        TDownloadTask *task = captureSnapshot(name, 1, cab.dm(), list, &error);
        QVERIFY2(task, qPrintable(error));
        QVERIFY(spoolEntries().isEmpty());
        QCOMPARE(task->title(), QStringLiteral("From the browser"));
        QVERIFY(waitFinished({task}));
        QCOMPARE(task->state(), int(TDownloadTask::Done));
        QCOMPARE(server.hits(QStringLiteral("/a.htm")), 0);
        QCOMPARE(cab.rows(QStringLiteral("SELECT count(*) FROM TDoc"))[0][0], QStringLiteral("1"));
        QVERIFY(cab.rows(QStringLiteral("SELECT FContent FROM TDoc"))[0][0].contains(QLatin1String("as shown")));
        QCOMPARE(cab.rows(QStringLiteral("SELECT FRes FROM TRes WHERE FFrom = ?1"), {server.url(QStringLiteral("/b.png"))})[0][0],
            QStringLiteral("PNG-from-tab"));
        QCOMPARE(captureWayOf(cab.db(), task->docId()), CaptureWay::AsShown);

        // The name is gone from the spool after the first hand-over, and the "../" form is
        // refused, so the list keeps its single task.
        QVERIFY(!captureSnapshot(name, 1, cab.dm(), list, &error)); // taken already
        QVERIFY(!captureSnapshot(QStringLiteral("../") + name, 1, cab.dm(), list, &error));
        QCOMPARE(list.tasks().size(), 1);
    }

    // At Kestrum's start: entries a host or a Kestrum that ended left behind go; one a host may be
    // writing now stays.
    void sweepRemovesOnlyStaleEntries()
    {
        TestHome home;
        // One finished entry, one writer still open, and one stray file; only the first and the
        // last are backdated.
        const QString stale
            = writeEntry(QStringLiteral("http://s.example/old.htm"), "<p>old</p>", QStringLiteral("http://s.example/a.png"), "A");
        spool::TSpoolWriter writing;
        QString error;
        QVERIFY(writing.begin(QStringLiteral("http://s.example/new.htm"), QString(), &error));
        QFile leftover(spool::folder() + QStringLiteral("stray"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        // Access and modification times both go StaleSeconds plus a minute into the past.
        const timeval old[2] = {{::time(nullptr) - spool::StaleSeconds - 60, 0}, {::time(nullptr) - spool::StaleSeconds - 60, 0}};
        for (const QString &path : {spool::folder() + stale, leftover.fileName()})
            QCOMPARE(::utimes(QFile::encodeName(path).constData(), old), 0);
        // Two removals: the old entry and the stray file; the open writer's fresh entry stays.
        QCOMPARE(spool::sweep(), 2);
        QCOMPARE(spoolEntries().size(), 1);
        QVERIFY(writing.isOpen());
    }

    // The host's side: a snapshot over the bound is refused as it arrives, and a writer that goes
    // before it finished leaves nothing.
    void writerRefusesWhatItCannotKeep()
    {
        TestHome home;
        QString error;
        {
            // The inner scope ends this writer without finish, to show that destruction leaves
            // nothing behind.
            spool::TSpoolWriter w;
            QVERIFY(w.begin(QStringLiteral("http://s.example/p.htm"), QString(), &error));
            QVERIFY(w.append(QStringLiteral("page"), QString(), "<p>x", &error));
            // A file: resource is refused, and the refusal also closes the writer and drops the
            // part it held.
            QVERIFY(!w.append(QStringLiteral("resource"), QStringLiteral("file:///etc/passwd"), "x", &error));
            QVERIFY(!w.isOpen());
            // A javascript: address is refused at begin; the same writer can then begin again with
            // an http address.
            QVERIFY(!w.begin(QStringLiteral("javascript:alert(1)"), QString(), &error));
            QVERIFY(w.begin(QStringLiteral("http://s.example/p.htm"), QString(), &error));
            QVERIFY(w.append(QStringLiteral("page"), QString(), "<p>x", &error));
        }
        QVERIFY(spoolEntries().isEmpty());
        spool::TSpoolWriter noPage;
        QVERIFY(noPage.begin(QStringLiteral("http://s.example/p.htm"), QString(), &error));
        // Finishing with no page part fails, and that entry is removed as well.
        QVERIFY(!noPage.finish(&error));
        QVERIFY(spoolEntries().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCaptureSpool)
#include "tst_capture_spool.moc"
