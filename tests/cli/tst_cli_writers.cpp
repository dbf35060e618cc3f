// Several kestrum-cli processes writing one cabinet at once: a capture from the loopback server
// runs while a second process imports files and copies documents. Nothing may be lost or
// overwritten: every page, file and copy is there with its own content and its own resources.
#include "HttpTestServer.h"
#include "TestHome.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

constexpr int kPages = 12;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int runCli(const TestHome &home, const QStringList &args)
{
    QProcess p;
    p.start(binary(QStringLiteral("kestrum-cli")), QStringList{QStringLiteral("--home"), home.path()} + args);
    if (!p.waitForFinished(60000))
        return -1;
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        qInfo("%s: %s", qPrintable(args.first()), err.constData());
    return p.exitCode();
}

// "content|resource address=resource bytes;..." for every document of FOLDER, in identifier order.
QStringList documentsOf(Connection &db, int folder)
{
    Statement st(db, QStringLiteral(
        "SELECT CAST(d.FContent AS TEXT) || '|' || coalesce((SELECT group_concat(x, ';') FROM "
        "(SELECT r.FFrom || '=' || CAST(r.FRes AS TEXT) AS x FROM TDep p JOIN TRes r ON r.FResID = p.FResID "
        "WHERE p.FDocID = d.FDocID ORDER BY r.FFrom)), '') FROM TDoc d WHERE d.FDirID = ?1 ORDER BY d.FDocID"));
    st.bind(1, folder);
    QStringList out;
    while (st.step())
        out << st.textValue(0);
    return out;
}

int number(Connection &db, const QString &sql)
{
    Statement st(db, sql);
    return st.step() ? st.intValue(0) : -1;
}

} // namespace

class TestCliWriters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void captureImportAndCopyAtOnceLoseNothing()
    {
        TestHome home;
        HttpTestServer server;
        // Each page answers late and two at a time, so the capture goes on storing pages for a
        // couple of seconds while the second process writes; it opened the cabinet before any of
        // those rows existed.
        QStringList list;
        for (int i = 0; i < kPages; ++i) {
            server.addStall(QStringLiteral("/p/%1.htm").arg(i), 300,
                            QStringLiteral("<html><img src=\"/img/%1.gif\"><img src=\"/shared.gif\">page %1</html>")
                                .arg(i).toUtf8());
            server.addPage(QStringLiteral("/img/%1.gif").arg(i), "GIF-" + QByteArray::number(i), "image/gif");
            list << server.url(QStringLiteral("/p/%1.htm").arg(i));
        }
        server.addPage(QStringLiteral("/shared.gif"), "GIF-shared", "image/gif");
        writeFile(home.file(QStringLiteral("list.txt")), list.join(QLatin1Char('\n')).toUtf8());
        writeFile(home.file(QStringLiteral("Kestrum.ini")), "[Download]\nTasksInterval=10\nTaskAmount=2\n");
        QCOMPARE(runCli(home, {QStringLiteral("mkdir"), QStringLiteral("2"), QStringLiteral("Copies")}), 0);
        const QString cabinet = home.file(QStringLiteral("data/default.cbt"));
        Connection reader;
        reader.open(cabinet);
        const int copies = number(reader, QStringLiteral("SELECT max(FDirID) FROM TDirectory"));

        QProcess capture;
        capture.start(binary(QStringLiteral("kestrum-cli")),
                      {QStringLiteral("--home"), home.path(), QStringLiteral("capture"), QStringLiteral("--folder"),
                       QStringLiteral("2"), QStringLiteral("--list"), home.file(QStringLiteral("list.txt"))});
        QVERIFY(capture.waitForStarted());
        // The capture has opened the cabinet once its first request arrives; its pages are stored
        // only after the stall, while the rows below are being written.
        QTRY_VERIFY_WITH_TIMEOUT(server.totalHits() > 0, 20000);
        int imported = 0;
        while (capture.state() != QProcess::NotRunning || imported < 3) {
            const QString file = home.file(QStringLiteral("in/f%1.htm").arg(imported));
            writeFile(file, QStringLiteral("<html><img src=\"f%1.gif\">file %1</html>").arg(imported).toUtf8());
            writeFile(home.file(QStringLiteral("in/f%1.gif").arg(imported)), "PIC-" + QByteArray::number(imported));
            QCOMPARE(runCli(home, {QStringLiteral("import"), QStringLiteral("--folder"), QStringLiteral("1"), file}), 0);
            Statement doc(reader, QStringLiteral("SELECT FDocID FROM TDoc WHERE FFrom = ?1"));
            doc.bind(1, file);
            QVERIFY2(doc.step(), qPrintable(file));
            QCOMPARE(runCli(home, {QStringLiteral("cp"), QString::number(doc.intValue(0)), QString::number(copies)}), 0);
            ++imported;
            capture.waitForFinished(50);
        }
        QVERIFY(imported >= 3);
        QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
        QVERIFY2(capture.exitCode() == 0, capture.readAllStandardError().constData());

        QStringList pages, files;
        for (int i = 0; i < kPages; ++i)
            pages << QStringLiteral("page %1|%2=GIF-%1;%3=GIF-shared")
                         .arg(i)
                         .arg(server.url(QStringLiteral("/img/%1.gif").arg(i)), server.url(QStringLiteral("/shared.gif")));
        for (int k = 0; k < imported; ++k)
            files << QStringLiteral("file %1|%2=PIC-%1").arg(k).arg(home.file(QStringLiteral("in/f%1.gif").arg(k)));
        // Captured pages are stored as their tasks end, so their order among themselves varies.
        QStringList captured;
        for (const QString &doc : documentsOf(reader, 2)) {
            const qsizetype text = doc.indexOf(QStringLiteral("page "));
            captured << doc.mid(text).remove(QStringLiteral("</html>"), Qt::CaseInsensitive);
        }
        captured.sort();
        pages.sort();
        QCOMPARE(captured, pages);
        QStringList importedDocs;
        for (const QString &doc : documentsOf(reader, 1))
            importedDocs << doc.mid(doc.indexOf(QStringLiteral("file "))).remove(QStringLiteral("</html>"));
        QCOMPARE(importedDocs, files);
        QCOMPARE(documentsOf(reader, copies), documentsOf(reader, 1));
        QCOMPARE(number(reader, QStringLiteral("SELECT count(*) FROM TRes")), kPages + 1 + imported);
        QCOMPARE(number(reader, QStringLiteral("SELECT count(*) FROM TDep WHERE FResID NOT IN (SELECT FResID FROM TRes) "
                                               "OR FDocID NOT IN (SELECT FDocID FROM TDoc)")), 0);
    }
};

QTEST_GUILESS_MAIN(TestCliWriters)
#include "tst_cli_writers.moc"
