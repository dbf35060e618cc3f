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

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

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
        QTest::newRow("unsafe characters") << QStringLiteral("Weekly: report?") << 1207 << 1 << QStringLiteral(".htm") << QStringLiteral("Weekly_ report__1207.htm");
        QTest::newRow("html is .htm") << QStringLiteral("a") << 1 << 1 << QStringLiteral(".html") << QStringLiteral("a_1.htm");
        QTest::newRow("mht keeps its own") << QStringLiteral("a") << 2 << 2 << QStringLiteral(".mht") << QStringLiteral("a_2.mht");
        QTest::newRow("empty title") << QString() << 3 << 0 << QStringLiteral(".txt") << QStringLiteral("_3.txt");
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << 4 << 6 << QStringLiteral(".jpg") << QStringLiteral("_hidden_4.jpg");
        QTest::newRow("chinese stays") << QStringLiteral("新闻") << 5 << 1 << QString() << QStringLiteral("新闻_5.htm");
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

    void longTitlesAreShortenedToAFileName()
    {
        const QString name = Rendering::documentFileName(QString(200, QChar(0x65b0)), 12, 1, QStringLiteral(".htm"));
        QVERIFY(name.toUtf8().size() <= 255);
        QVERIFY(name.endsWith(QStringLiteral("_12.htm")));
        QVERIFY(name.startsWith(QChar(0x65b0)));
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
        f.link(doc, logo, QStringLiteral("temp.files\\logo.gif"));
        f.link(doc, frame, QStringLiteral("temp.files\\sub\\f.htm"));
        const QString target = f.home().file(QStringLiteral("out/"));

        const QString path = Rendering::writeDocumentFiles(f.db(), doc, target);
        QCOMPARE(path, target + QStringLiteral("Weekly_ report__%1.htm").arg(doc));
        QCOMPARE(readAll(path), r.content);
        QCOMPARE(readAll(target + QStringLiteral("temp.files/logo.gif")), QByteArrayLiteral("GIF89a"));
        QCOMPARE(readAll(target + QStringLiteral("temp.files/sub/f.htm")), QByteArrayLiteral("<frame>"));

        Statement up(f.db(), QStringLiteral("UPDATE TDoc SET FContent=?1 WHERE FDocID=?2"));
        up.bindAll(QByteArrayLiteral("v2"), doc).exec();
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
        const QString target = f.home().file(QStringLiteral("one"));   // no trailing slash
        Rendering::writeDocumentFiles(f.db(), doc, target);
        QCOMPARE(filesUnder(target), QStringList{QStringLiteral("t_%1.txt").arg(doc)});
    }

    void missingDocumentStillWritesItsResources()
    {
        DocFixture f;
        const int res = f.addRes("x");
        f.link(777, res, QStringLiteral("a.files\\x.css"));
        const QString target = f.home().file(QStringLiteral("gone/"));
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
        QVERIFY(QFile::link(f.home().file(QStringLiteral("elsewhere")), target + QStringLiteral("jump")));
        const QStringList hostile{QStringLiteral("..\\..\\x"), QStringLiteral("/etc/x"), QStringLiteral("C:\\x"),
                                  QStringLiteral("a\\..\\..\\x"), QStringLiteral("\\x"), QString(),
                                  QStringLiteral("jump\\x"), QStringLiteral(".\\x")};
        for (const QString &name : hostile)
            f.link(doc, f.addRes("bad"), name);
        f.link(doc, f.addRes("good"), QStringLiteral("ok.files\\fine.png"));

        const QString path = Rendering::writeDocumentFiles(f.db(), doc, target);
        QVERIFY(QFile::exists(path));
        QCOMPARE(readAll(target + QStringLiteral("ok.files/fine.png")), QByteArrayLiteral("good"));
        QCOMPARE(filesUnder(f.home().file(QStringLiteral("elsewhere"))), QStringList());
        QVERIFY(!QFile::exists(f.home().file(QStringLiteral("deep/x"))));
        QVERIFY(!QFile::exists(f.home().file(QStringLiteral("deep/er/x"))));
        QVERIFY(!QFile::exists(target + QStringLiteral("x")));
        QCOMPARE(filesUnder(target).size(), 2);
        const QByteArray log = readAll(Paths::debugLogFile());
        QVERIFY2(log.contains("..\\..\\x") && log.contains("/etc/x") && log.contains("C:\\x"), log.constData());
    }

    void unwritableTargetRaises()
    {
        DocFixture f;
        const int doc = f.addDoc(DocRow{});
        const QString blocker = f.home().file(QStringLiteral("file"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        QVERIFY_THROWS_EXCEPTION(Error, Rendering::writeDocumentFiles(f.db(), doc, blocker + QStringLiteral("/sub/")));
    }
};

QTEST_GUILESS_MAIN(TestRendering)
#include "tst_rendering.moc"
