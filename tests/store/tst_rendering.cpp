// Writing a stored document and its resources into a folder, the file names it gets, and the
// resource names that must never write outside that folder.
#include "DocFixture.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "store/Rendering.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened, so a missing file
// fails a comparison instead of matching empty content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists every file below dir, at any depth, as a path relative to dir, sorted so tests can compare
// whole lists whatever the walk order.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(dir).relativeFilePath(it.next()));
    out.sort();
    return out;
}

} // namespace

// Each slot builds its own DocFixture, so a test starts from a fresh store and a fresh home
// folder.
class TestRendering : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void documentFileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("expected");
        // ':' and '?' each become '_', and the id follows another '_': "Weekly: report?" gives
        // "Weekly_ report_" plus "_1207.htm".
        QTest::newRow("unsafe characters") << QStringLiteral("Weekly: report?") << 1207 << 1 << QStringLiteral(".htm") << QStringLiteral("Weekly_ report__1207.htm");
        // For format 1 the extension is ".htm" whatever ext says; row 52 shows an empty ext gets
        // the same.
        QTest::newRow("html is .htm") << QStringLiteral("a") << 1 << 1 << QStringLiteral(".html") << QStringLiteral("a_1.htm");
        QTest::newRow("mht keeps its own") << QStringLiteral("a") << 2 << 2 << QStringLiteral(".mht") << QStringLiteral("a_2.mht");
        QTest::newRow("empty title") << QString() << 3 << 0 << QStringLiteral(".txt") << QStringLiteral("_3.txt");
        // A leading dot is replaced as well, so the name cannot start with a dot.
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << 4 << 6 << QStringLiteral(".jpg") << QStringLiteral("_hidden_4.jpg");
        QTest::newRow("chinese stays") << QStringLiteral("新闻") << 5 << 1 << QString() << QStringLiteral("新闻_5.htm");
        // Only 31 characters of the extension survive after its dot.
        QTest::newRow("long extension is cut") << QStringLiteral("a") << 7 << 0 << QStringLiteral(".") + QString(300, QLatin1Char('x'))
                                               << QStringLiteral("a_7.") + QString(31, QLatin1Char('x'));
        // NUL, 0x01 and 0x7f each become '_': "a_b___" plus "_8" would double, so expect "a_b__" +
        // "_8.htm".
        QTest::newRow("NUL and control characters") << QStringLiteral("a") + QChar(0) + QStringLiteral("b\x01\x7f") << 8 << 1 << QString() << QStringLiteral("a_b___8.htm");
        // Slashes in the extension become '_', so "/../../x" stays part of one flat name.
        QTest::newRow("extension cannot name a folder") << QStringLiteral("a") << 6 << 0 << QStringLiteral("/../../x") << QStringLiteral("a_6_.._.._x");
    }
    void documentFileNames()
    {
        QFETCH(QString, title);
        QFETCH(int, id);
        QFETCH(int, format);
        QFETCH(QString, ext);
        QFETCH(QString, expected);
        QCOMPARE(Rendering::documentFileName(title, id, format, ext), expected);
    }

    void longTitlesAreShortenedToAFileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("bytes");   // what the name takes
        // Each character here takes 3 UTF-8 bytes. 82 of them (246) plus "_12.htm" (7) make 253.
        // An 83rd would reach 256, past the 255 bytes the ASCII row shows as the limit.
        QTest::newRow("chinese") << QString(200, QChar(0x65b0)) << 3 * 82 + 7;
        // A million characters are cut in one pass, not one character at a time.
        QTest::newRow("a million") << QString(1000000, QChar(0x65b0)) << 3 * 82 + 7;
        QTest::newRow("ascii") << QString(1000000, QLatin1Char('a')) << 255;
        // Each repeated unit is four UTF-8 bytes. 62 units plus 7 give exactly 255, and no unit is
        // split.
        QTest::newRow("pairs stay whole") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100) << 4 * 62 + 7;
    }
    void longTitlesAreShortenedToAFileName()
    {
        QFETCH(QString, title);
        QFETCH(int, bytes);
        const QString name = Rendering::documentFileName(title, 12, 1, QStringLiteral(".htm"));
        QCOMPARE(name.toUtf8().size(), bytes);
        QVERIFY(name.endsWith(QStringLiteral("_12.htm")));
        // What precedes "_12.htm" must be an unchanged start of the title, so cutting happens only
        // at the end.
        QVERIFY(title.startsWith(name.chopped(7)));
    }

    void writesDocumentAndResourcesAndReplacesThem()
    {
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("Weekly: report?");
        r.content = QByteArrayLiteral("<img src=\"temp.files/logo.gif\">");
        const int doc = f.addDoc(r);
        const int logo = f.addRes("GIF89a", 1);
        const int frame = f.addRes("<frame>", 0);
        // Resource names use backslashes and are written as forward-slash subfolders under the
        // target.
        f.link(doc, logo, QStringLiteral("temp.files\\logo.gif"));
        f.link(doc, frame, QStringLiteral("temp.files\\sub\\f.htm"));
        // The trailing slash lets expected paths be built by plain concatenation.
        const QString target = f.home().file(QStringLiteral("out/"));

        const QString path = Rendering::writeDocumentFiles(f.db(), doc, target);
        QCOMPARE(path, target + QStringLiteral("Weekly_ report__%1.htm").arg(doc));
        QCOMPARE(readAll(path), r.content);
        QCOMPARE(readAll(target + QStringLiteral("temp.files/logo.gif")), QByteArrayLiteral("GIF89a"));
        QCOMPARE(readAll(target + QStringLiteral("temp.files/sub/f.htm")), QByteArrayLiteral("<frame>"));

        // The stored content is changed so the second write can be told apart from the first.
        Statement up(f.db(), QStringLiteral("UPDATE TDoc SET FContent=?1 WHERE FDocID=?2"));
        up.bindAll(QByteArrayLiteral("v2"), doc).exec();
        // Writing again returns the same name, and row 111 shows it overwrote in place rather than
        // adding files.
        QCOMPARE(Rendering::writeDocumentFiles(f.db(), doc, target), path);
        QCOMPARE(readAll(path), QByteArrayLiteral("v2"));
        QCOMPARE(filesUnder(target).size(), 3);
    }

    void documentWithoutLinksIsOneFile()
    {
        DocFixture f;
        DocRow r;
        r.format = 0;
        r.ext = QStringLiteral(".txt");
        r.title = QStringLiteral("t");
        const int doc = f.addDoc(r);
        // Without a trailing slash the target is still used as the folder, not as a file-name
        // prefix.
        const QString target = f.home().file(QStringLiteral("one"));   // no trailing slash
        Rendering::writeDocumentFiles(f.db(), doc, target);
        QCOMPARE(filesUnder(target), QStringList{QStringLiteral("t_%1.txt").arg(doc)});
    }

    void missingDocumentStillWritesItsResources()
    {
        DocFixture f;
        const int res = f.addRes("x");
        // Document 777 is never added, yet its links are followed.
        f.link(777, res, QStringLiteral("a.files\\x.css"));
        const QString target = f.home().file(QStringLiteral("gone/"));
        // A missing document yields an empty path, though its resources are still written. Id 0
        // gives the same.
        QCOMPARE(Rendering::writeDocumentFiles(f.db(), 777, target), QString());
        QCOMPARE(filesUnder(target), QStringList{QStringLiteral("a.files/x.css")});
        QCOMPARE(Rendering::writeDocumentFiles(f.db(), 0, target), QString());
    }

    void hostileResourceNamesAreSkipped()
    {
        DocFixture f;
        const int doc = f.addDoc(DocRow{});
        const QString target = f.home().file(QStringLiteral("deep/er/out/"));
        // A folder inside the target that leads elsewhere must not be followed either.
        QDir().mkpath(target);
        QDir().mkpath(f.home().file(QStringLiteral("elsewhere")));
        // "jump" sits inside the target but points to a sibling folder. Writing "jump\x" through
        // it would land outside.
        QVERIFY(QFile::link(f.home().file(QStringLiteral("elsewhere")), target + QStringLiteral("jump")));
        // Covers parent steps, absolute and drive paths, a leading backslash, an empty name, a
        // path through the link, a dot step and a 256-character component.
        const QStringList hostile{QStringLiteral("..\\..\\x"), QStringLiteral("/etc/x"), QStringLiteral("C:\\x"),
                                  QStringLiteral("a\\..\\..\\x"), QStringLiteral("\\x"), QString(),
                                  QStringLiteral("jump\\x"), QStringLiteral(".\\x"),
                                  QStringLiteral("a.files\\") + QString(256, QLatin1Char('n'))};
        for (const QString &name : hostile)
            f.link(doc, f.addRes("bad"), name);
        f.link(doc, f.addRes("good"), QStringLiteral("ok.files\\fine.png"));

        const QString path = Rendering::writeDocumentFiles(f.db(), doc, target);
        QVERIFY(QFile::exists(path));
        QCOMPARE(readAll(target + QStringLiteral("ok.files/fine.png")), QByteArrayLiteral("good"));
        // Nothing may appear through the link, nor in any folder above the target, as checked
        // below.
        QCOMPARE(filesUnder(f.home().file(QStringLiteral("elsewhere"))), QStringList());
        QVERIFY(!QFile::exists(f.home().file(QStringLiteral("deep/x"))));
        QVERIFY(!QFile::exists(f.home().file(QStringLiteral("deep/er/x"))));
        QVERIFY(!QFile::exists(target + QStringLiteral("x")));
        // Only the document and fine.png are written; every hostile name is skipped without
        // stopping the rest.
        QCOMPARE(filesUnder(target).size(), 2);
        const QByteArray log = readAll(Paths::debugLogFile());
        // Skipped names are recorded in the debug log. On failure the log is printed.
        QVERIFY2(log.contains("..\\..\\x") && log.contains("/etc/x") && log.contains("C:\\x"), log.constData());
    }

    // A link planted where the document goes is refused, and what it names stays untouched;
    // so is one planted at the name a NUL in the title would cut it to.
    void documentIsNeverWrittenThroughALink()
    {
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("t");
        const int doc = f.addDoc(r);
        DocRow nul;
        // A NUL inside the title, to check it cannot shorten the real name to "cut".
        nul.title = QStringLiteral("cut") + QChar(0) + QStringLiteral("_x");
        const int cut = f.addDoc(nul);
        const QString target = f.home().file(QStringLiteral("out/"));
        const QString victim = f.home().file(QStringLiteral("victim"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep");
        v.close();
        QDir().mkpath(target);
        // The link occupies exactly the name documentFileName gives, so the write must meet it.
        QVERIFY(QFile::link(victim, target + Rendering::documentFileName(r.title, doc, r.format, r.ext)));
        // The write raises instead of following the link, and the linked file keeps "keep".
        QVERIFY_THROWS_EXCEPTION(Error, Rendering::writeDocumentFiles(f.db(), doc, target));
        QCOMPARE(readAll(victim), QByteArrayLiteral("keep"));

        QVERIFY(QFile::link(victim, target + QStringLiteral("cut")));
        const QString written = Rendering::writeDocumentFiles(f.db(), cut, target);
        // The NUL becomes '_', giving "cut" + "_" + "_x" + "_<id>.htm", so the link named "cut" is
        // never reached.
        QCOMPARE(written, target + QStringLiteral("cut__x_%1.htm").arg(cut));
        QCOMPARE(readAll(written), nul.content);
        QCOMPARE(readAll(victim), QByteArrayLiteral("keep"));
        // A path with an embedded NUL raises rather than being cut short at "cut" and opening the
        // link.
        QVERIFY_THROWS_EXCEPTION(Error, Rendering::writeFileNoFollow(target + QStringLiteral("cut") + QChar(0) + u'y', "x"));
        QCOMPARE(readAll(victim), QByteArrayLiteral("keep"));
    }

    void unwritableTargetRaises()
    {
        DocFixture f;
        const int doc = f.addDoc(DocRow{});
        const QString blocker = f.home().file(QStringLiteral("file"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        // The blocker is a regular file, so no folder can be made beneath it and the write must
        // raise.
        QVERIFY_THROWS_EXCEPTION(Error, Rendering::writeDocumentFiles(f.db(), doc, blocker + QStringLiteral("/sub/")));
    }
};

// Runs the slots without creating a GUI application.
QTEST_GUILESS_MAIN(TestRendering)
#include "tst_rendering.moc"
