// kestrum-cli import-warc: archives wget writes against the loopback server, and hand-made ones
// for revisits, redirects, several captures of one address and damaged records.
#include "ExchangeFixture.h"
#include "HttpTestServer.h"
#include "WarcFixture.h"
#include "exchange/warc/WarcReader.h"
#include "exchange/warc/WarcWriter.h"
#include "store/DocText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QUrl>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Exit status and output of one kestrum-cli run. status stays -1 when the process does not finish
// in time.
struct Run
{
    int status = -1;
    QString out, err;
    // Gives an empty object when standard output is not a JSON object.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// --home goes before the command so the run uses HOME's data. The wait lasts up to 120 s, after
// which the run comes back with status -1 and no output.
Run cli(const TestHome &home, const QStringList &args)
{
    QProcess p;
    p.start(binary(QStringLiteral("kestrum-cli")), QStringList {QStringLiteral("--home"), home.path()} + args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// --json puts the report on standard output. Folder 2 is the default target.
Run importWarc(const TestHome &home, const QString &file, int folder = 2)
{
    return cli(home,
        {QStringLiteral("--json"), QStringLiteral("import-warc"), QStringLiteral("--folder"), QString::number(folder), file});
}

// First column of the first row as an int, or -1 when there is no row. VALUE binds ?1 only when it
// is not null, so queries without a parameter pass none.
int number(Connection &db, const QString &sql, const QString &value = QString())
{
    Statement st(db, sql);
    if (!value.isNull())
        st.bind(1, value);
    return st.step() ? st.intValue(0) : -1;
}

// Gives a null string when there is no row.
QString text(Connection &db, const QString &sql, const QString &value)
{
    Statement st(db, sql);
    st.bind(1, value);
    return st.step() ? st.textValue(0) : QString();
}

// "localname=address" of every link of a document, sorted.
QStringList links(Connection &db, int docId)
{
    // The sorted list makes comparisons independent of row order.
    Statement st(db,
        QStringLiteral("SELECT TDep.FResName || '=' || TRes.FFrom FROM TDep JOIN TRes ON TDep.FResID=TRes.FResID "
                       "WHERE TDep.FDocID=?1"));
    st.bind(1, docId);
    QStringList out;
    while (st.step())
        out << st.textValue(0);
    out.sort();
    return out;
}

// Each document as "name|format|source address", in id order.
QStringList docs(Connection &db)
{
    Statement st(db, QStringLiteral("SELECT FDocName || '|' || FFormat || '|' || FFrom FROM TDoc ORDER BY FDocID"));
    QStringList out;
    while (st.step())
        out << st.textValue(0);
    return out;
}

// Every column a round trip must keep, one line per document with its links and their bytes.
QStringList cabinetDump(const QString &cabinet)
{
    Connection db;
    db.open(cabinet);
    // Ids are left out, and the folder and links appear by name, so two cabinets filled in a
    // different order can compare equal. hex() lets contents and resource bytes compare as text.
    Statement st(db,
        QStringLiteral("SELECT d.FDocName, d.FDocExt, d.FAuthor, d.FFormat, d.FFrom, d.FLabel, d.FCreateTime, d.FModifyTime, "
                       "d.FKeyword, d.FState, d.FPostil, hex(d.FContent), "
                       "(SELECT group_concat(f.FDirName, '/') FROM TDirectory f WHERE f.FDirID = d.FDirID), "
                       "(SELECT group_concat(t.FResName || '=' || r.FFrom || ':' || r.FResType || ':' || r.FCreateTime || ':' || "
                       "hex(r.FRes), ' ') "
                       " FROM TDep t JOIN TRes r ON r.FResID = t.FResID WHERE t.FDocID = d.FDocID ORDER BY t.FResName) "
                       "FROM TDoc d ORDER BY d.FDocName"));
    QStringList out;
    while (st.step()) {
        QStringList row;
        // Reads all 14 selected columns.
        for (int c = 0; c < 14; ++c)
            row << st.textValue(c);
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestWarcImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // wget crawls the loopback server two levels deep with page requisites and writes site.warc.gz
    // next to a mirror. The import must find two pages, the lone picture as a document, and one
    // page missing gone.png.
    void importsWhatWgetWrites()
    {
        const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
        if (wget.isEmpty())
            QSKIP("wget is not installed");
        HttpTestServer server;
        server.addPage(QStringLiteral("/"),
            "<html><head><title>Start</title><link rel=stylesheet href=s.css></head>"
            "<body><img src=p.gif><img src=gone.png><a href=b.html>b</a></body></html>");
        server.addPage(QStringLiteral("/s.css"), "body{background:url(bg.gif)}", "text/css");
        server.addPage(QStringLiteral("/p.gif"), "GIF89a-p", "image/gif");
        server.addPage(QStringLiteral("/bg.gif"), "GIF89a-bg", "image/gif");
        server.addPage(QStringLiteral("/b.html"), "<html><title>Second</title><img src=p.gif></html>");
        // Served with 404, so the archive holds a failed answer instead of a picture.
        server.addPage(QStringLiteral("/gone.png"), "no", "text/plain", 404);
        // No page names this picture; wget gets it as a second start address.
        server.addPage(QStringLiteral("/alone.gif"), "GIF89a-alone", "image/gif");
        TestHome home;
        QProcess p;
        p.setWorkingDirectory(home.path());
        // --no-proxy keeps every request on the loopback server.
        p.start(wget,
            {QStringLiteral("--no-proxy"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("2"),
                QStringLiteral("-p"), QStringLiteral("--warc-file=") + home.file(QStringLiteral("site")), QStringLiteral("-P"),
                home.file(QStringLiteral("mirror")), server.url(QStringLiteral("/")), server.url(QStringLiteral("/alone.gif"))});
        QVERIFY(p.waitForFinished(60000));
        const QString file = home.file(QStringLiteral("site.warc.gz"));
        QVERIFY(QFileInfo::exists(file));

        const Run r = importWarc(home, file);
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        // Start and Second are the pages, alone.gif is the third document, and Start is incomplete
        // because of the 404.
        QCOMPARE(o.value(QStringLiteral("pages")).toInt(), 2);
        QCOMPARE(o.value(QStringLiteral("documents")).toInt(), 3);
        QCOMPARE(o.value(QStringLiteral("incomplete")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("damaged")).toInt(), 0);
        // The picture no page names becomes a document; wget's own log and arguments do not.
        Connection db;
        db.open(home.file(QStringLiteral("data/default.cbt")));
        QStringList got = docs(db);
        got.sort();
        // Format 1 marks the two pages and 6 the lone picture.
        QCOMPARE(got,
            (QStringList {QStringLiteral("Second|1|") + server.url(QStringLiteral("/b.html")),
                QStringLiteral("Start|1|") + server.url(QStringLiteral("/")),
                QStringLiteral("alone|6|") + server.url(QStringLiteral("/alone.gif"))}));
        // Again into another folder: the pages now link what the cabinet holds, and their pictures
        // are still no documents of their own.
        const Run again = importWarc(home, file, 1);
        QCOMPARE(again.json().value(QStringLiteral("documents")).toInt(), 3);
        // The missing picture is named, not fetched: the server saw only wget.
        const QString missing = o.value(QStringLiteral("missing")).toArray().at(0).toString();
        // The entry ends with the address, so any text in front of it is allowed.
        QVERIFY2(missing.endsWith(server.url(QStringLiteral("/gone.png"))), qPrintable(missing));
        // One hit each means only wget fetched them; the import read nothing but the archive.
        QCOMPARE(server.hits(QStringLiteral("/gone.png")), 1);
        QCOMPARE(server.hits(QStringLiteral("/p.gif")), 1);

        const int start = number(db, QStringLiteral("SELECT FDocID FROM TDoc WHERE FDocName='Start'"));
        const QStringList got2 = links(db, start);
        // s.css, p.gif and bg.gif, the last reached through the sheet.
        QCOMPARE(got2.size(), 3);
        QVERIFY(got2.contains(QStringLiteral("temp.files\\s.css=") + server.url(QStringLiteral("/s.css"))));
        QVERIFY(got2.contains(QStringLiteral("temp.files\\p.gif=") + server.url(QStringLiteral("/p.gif"))));
        QVERIFY(got2.join(QLatin1Char(' ')).contains(server.url(QStringLiteral("/bg.gif"))));
        // Shared by both pages, stored once.
        QCOMPARE(number(db, QStringLiteral("SELECT count(*) FROM TRes WHERE FFrom=?1"), server.url(QStringLiteral("/p.gif"))), 1);
        QCOMPARE(
            text(db, QStringLiteral("SELECT CAST(FRes AS TEXT) FROM TRes WHERE FFrom=?1"), server.url(QStringLiteral("/bg.gif"))),
            QStringLiteral("GIF89a-bg"));
    }

    // A hand-made archive holding two captures of one address, a revisit, a redirect, a body that
    // is not HTTP, and warcinfo and request records.
    void revisitsRedirectsAndSeveralCaptures()
    {
        const QByteArray page1 = "<html><title>One</title><img src=\"/pic\"></html>";
        const QByteArray page2 = "<html><title>Two</title><img src=\"/pic\"><img src=\"/moved\"></html>";
        const QByteArray pic = "GIF89a-pic";
        QByteArray file;
        // A warcinfo record does not become a document.
        file += gzipMember(warcRecord("warcinfo", "", "software: hand\r\n"));
        // The later capture comes first in the file; the documents follow the dates.
        file += gzipMember(warcRecord("response", "http://h.test/", httpResponse(page2), "2024-06-02T00:00:00Z"));
        file += gzipMember(warcRecord("response", "http://h.test/", httpResponse(page1), "2024-06-01T00:00:00Z"));
        file += gzipMember(warcRecord("response", "http://h.test/pic", httpResponse(pic, "image/gif"), "2024-06-01T00:00:01Z",
            "WARC/1.0", {{"WARC-Payload-Digest", "sha1:PICDIGEST"}}));
        // A revisit carries no body. Its WARC-Payload-Digest matches the earlier response for
        // /pic, which supplies the bytes.
        file += gzipMember(warcRecord("revisit", "http://h.test/pic", "HTTP/1.1 304 Not Modified\r\n\r\n", "2024-06-02T00:00:01Z",
            "WARC/1.0", {{"WARC-Payload-Digest", "sha1:PICDIGEST"}}));
        // A 301 with an empty body, whose Location header points to /target.png.
        file += gzipMember(warcRecord("response", "http://h.test/moved",
            httpResponse("", "text/html", 301, "Location: /target.png\r\n"), "2024-06-02T00:00:02Z"));
        file += gzipMember(
            warcRecord("response", "http://h.test/target.png", httpResponse("PNG-target", "image/png"), "2024-06-02T00:00:03Z"));
        // This block is not an HTTP answer; it is reported on standard error and skipped.
        file += gzipMember(warcRecord("response", "http://h.test/raw", "not an HTTP answer", "2024-06-02T00:00:04Z"));
        // Request records do not become documents either.
        file += gzipMember(warcRecord("request", "http://h.test/", "GET / HTTP/1.1\r\n\r\n"));
        TestHome home;
        const QString path = home.file(QStringLiteral("hand.warc.gz"));
        writeFile(path, file);

        const Run r = importWarc(home, path);
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("pages")).toInt(), 2);
        // Only One and Two count; pic, moved and target are named by pages and stay resources.
        QCOMPARE(o.value(QStringLiteral("documents")).toInt(), 2);
        // Two's picture is found through the revisit, so no page is incomplete.
        QCOMPARE(o.value(QStringLiteral("incomplete")).toInt(), 0);
        QVERIFY2(r.err.contains(QStringLiteral("http://h.test/raw is not HTTP")), qPrintable(r.err));
        Connection db;
        db.open(home.file(QStringLiteral("data/default.cbt")));
        // One has the earlier date though it comes later in the file, so it takes the lower id.
        QCOMPARE(docs(db), (QStringList {QStringLiteral("One|1|http://h.test/"), QStringLiteral("Two|1|http://h.test/")}));
        const int two = number(db, QStringLiteral("SELECT FDocID FROM TDoc WHERE FDocName='Two'"));
        // The redirect stays linked under its own address.
        QCOMPARE(links(db, two),
            (QStringList {
                QStringLiteral("temp.files\\moved=http://h.test/moved"), QStringLiteral("temp.files\\pic=http://h.test/pic")}));
        // It holds the bytes of target.png, where the redirect led.
        QCOMPARE(
            text(db, QStringLiteral("SELECT CAST(FRes AS TEXT) FROM TRes WHERE FFrom=?1"), QStringLiteral("http://h.test/moved")),
            QStringLiteral("PNG-target"));
        // Each document keeps the time of its capture.
        QCOMPARE(number(db, QStringLiteral("SELECT count(DISTINCT FCreateTime) FROM TDoc")), 2);
    }

    // A page whose character set only its HTTP header names reads right once stored: in its title
    // and as the pane decodes it. Pages that say their set themselves, or that read the same
    // without it, are stored as they came.
    void httpCharsetReachesTheStoredPage()
    {
        // One page per case, its title and paragraph written in CHARSET.
        struct Case
        {
            const char *charset; // named in the HTTP header only
            QString text;
            bool declared; // the page names its own set
            bool changed; // the stored bytes differ from those in the archive
        };
        // The UTF-8 case already reads right without its header. The last case names big5 in a
        // meta tag as well as in the header.
        const QList<Case> cases {
            {"gbk", QStringLiteral("中文网页"), false, false}, // read as GB18030 anyway
            {"big5", QStringLiteral("中文網頁"), false, true},
            {"shift_jis", QStringLiteral("日本語のページ"), false, true},
            {"windows-1252", QStringLiteral("Café crème"), false, true},
            {"utf-8", QStringLiteral("Ünïcode 中"), false, false},
            {"big5", QStringLiteral("中文網頁"), true, false},
        };
        QByteArray file;
        QList<QByteArray> pages;
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Case &c = cases.at(i);
            // The test fails if Qt lacks the codec.
            QStringEncoder encode(c.charset);
            QVERIFY(encode.isValid());
            const QByteArray title = encode.encode(c.text);
            // Only a declared case gets the meta tag, placed inside head after the doctype.
            const QByteArray page = "<!DOCTYPE html><html><head>" + QByteArray(c.declared ? "<meta charset=\"big5\">" : "")
                + "<title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
            pages << page;
            // Plain, uncompressed records go into one .warc file, their addresses set apart by
            // index.
            file += warcRecord("response", "http://cs.test/" + QByteArray::number(i),
                httpResponse(page, QByteArray("text/html; charset=") + c.charset));
        }
        TestHome home;
        writeFile(home.file(QStringLiteral("cs.warc")), file);
        QCOMPARE(importWarc(home, home.file(QStringLiteral("cs.warc"))).status, 0);
        Connection db;
        db.open(home.file(QStringLiteral("data/default.cbt")));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Case &c = cases.at(i);
            Statement st(db, QStringLiteral("SELECT FDocName, FContent FROM TDoc WHERE FFrom=?1"));
            // The address is built by index, the same way as the record's.
            st.bind(1, QStringLiteral("http://cs.test/%1").arg(i));
            // The charset names the failing case.
            QVERIFY2(st.step(), c.charset);
            // The title becomes the document name, decoded to the original text.
            QCOMPARE(st.textValue(0), c.text);
            const QByteArray stored = st.blobValue(1);
            // DocText::decode with format 1 reads the stored bytes as the pane does, and the
            // paragraph must come out whole.
            QVERIFY2(DocText::decode(stored, 1).contains(QStringLiteral("<p>") + c.text + QStringLiteral("</p>")), c.charset);
            // The stored bytes differ exactly in the cases marked changed.
            QCOMPARE(stored != pages.at(i), c.changed);
            // Nothing goes in front of the doctype, which would change how the page is laid out.
            QVERIFY(stored.startsWith("<!DOCTYPE html><html><head>"));
        }
    }

    // Imports a directory and sets a note, a label and a read flag. It then exports as WARC and
    // imports the file into a fresh home, where the dump of both cabinets must match.
    void exportAndImportRoundTrip()
    {
        TestHome from;
        writeFile(from.file(QStringLiteral("in/Tree/page.htm")),
            "<html><title>P</title><img src=\"pic.gif\"><link rel=stylesheet href=\"s.css\"></html>");
        // Length 16 keeps the NUL and 0xff bytes in the file.
        writeFile(from.file(QStringLiteral("in/Tree/pic.gif")), QByteArray("GIF89a\0\x01\xff binary", 16));
        writeFile(from.file(QStringLiteral("in/Tree/s.css")), "p{color:red}");
        // \xe4\xb8\xad is one CJK character in UTF-8.
        writeFile(from.file(QStringLiteral("in/Tree/sub/other.htm")), "<img src=\"../pic.gif\"><p>\xe4\xb8\xad</p>");
        writeFile(from.file(QStringLiteral("in/Tree/sub/note.txt")), "plain");
        QCOMPARE(cli(from,
                     {QStringLiteral("import-dir"), QStringLiteral("--folder"), QStringLiteral("2"),
                         from.file(QStringLiteral("in/Tree"))})
                     .status,
            0);
        // Document 1 gets a two-line note and label 5; document 2 is marked read.
        QCOMPARE(cli(from, {QStringLiteral("note"), QStringLiteral("1"), QStringLiteral("two\nlines")}).status, 0);
        QCOMPARE(cli(from, {QStringLiteral("label"), QStringLiteral("1"), QStringLiteral("5")}).status, 0);
        QCOMPARE(cli(from, {QStringLiteral("read"), QStringLiteral("2"), QStringLiteral("yes")}).status, 0);
        const QString file = from.file(QStringLiteral("out.warc.gz"));
        // Exports folder 11, and the report counts four documents.
        Run r = cli(from, {QStringLiteral("--json"), QStringLiteral("export-warc"), QStringLiteral("11"), file});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(QStringLiteral("documents")).toInt(), 4); // the picture is a document too
        // No .part file is left once the export has finished.
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".part")));

        // Every record's digests hold, and the shared picture is written once.
        warc::Reader reader;
        QVERIFY(reader.open(file));
        warc::Record rec;
        int responses = 0, pictures = 0;
        // Reading goes on while next returns Got.
        while (reader.next(rec) == warc::Reader::Got) {
            QCOMPARE(rec.version, QByteArray("WARC/1.1"));
            // The block digest, recomputed over the whole block, must equal the one written.
            QCOMPARE(rec.field("WARC-Block-Digest"), warc::sha1Digest(rec.block));
            if (rec.type() != "response")
                continue;
            ++responses;
            warc::HttpHead head;
            QVERIFY(warc::parseHttpResponse(rec.block, &head));
            // The payload digest covers only the HTTP body, from bodyOffset on.
            QCOMPARE(rec.field("WARC-Payload-Digest"), warc::sha1Digest(rec.block.mid(head.bodyOffset)));
            // Files from disk have no web address: they get one under ".invalid".
            pictures += rec.targetUri().startsWith(QLatin1String("http://res-"))
                && rec.targetUri().endsWith(QLatin1String(".kestrum.invalid/pic.gif"));
        }
        // No record was skipped as unreadable.
        QCOMPARE(reader.skipped(), 0);
        QCOMPARE(responses, 6);
        QCOMPARE(pictures, 1);

        TestHome to;
        r = importWarc(to, file);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(QStringLiteral("documents")).toInt(), 4);
        const QStringList before = cabinetDump(from.file(QStringLiteral("data/default.cbt")));
        // Four documents, one line each; the note keeps its line break.
        QCOMPARE(before.size(), 4);
        QVERIFY(before.join(QLatin1Char('\n')).contains(QStringLiteral("two\nlines")));
        // Every column, link and byte came back the same in the new cabinet.
        QCOMPARE(cabinetDump(to.file(QStringLiteral("data/default.cbt"))), before);
    }

    // webrecorder's warcio, a reader that owes nothing to ours, reads an export whole: every record
    // in place, each digest true to the bytes, each page and resource at its own address.
    void warcioReadsTheExport()
    {
        // node and a warcio install are needed; without node the test is skipped.
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("node is not installed (scripts/install-deps.sh installs it)");
        const QString dir = QStringLiteral(KESTRUM_WARCIO_DIR);
        // warcio is installed from the lock file when it is missing. A network error from npm
        // skips the test, and any other failure fails it.
        if (!QFileInfo::exists(dir + QStringLiteral("/node_modules/warcio/package.json"))) {
            QProcess npm;
            npm.setWorkingDirectory(dir);
            npm.start(QStandardPaths::findExecutable(QStringLiteral("npm")),
                {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                    QStringLiteral("--prefer-offline")});
            QVERIFY2(npm.waitForFinished(300000), "npm ci did not finish");
            const QByteArray err = npm.readAllStandardError();
            // These are the error codes npm reports when it cannot reach the network.
            static const QRegularExpression offline(
                QStringLiteral("ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH"));
            if (npm.exitCode() != 0 && offline.match(QString::fromUtf8(err)).hasMatch())
                QSKIP(qPrintable(
                    QStringLiteral("npm cannot reach its registry to install warcio: ") + QString::fromUtf8(err.left(300))));
            QVERIFY2(npm.exitStatus() == QProcess::NormalExit && npm.exitCode() == 0, err.constData());
        }

        // Captured pages (a picture shared, a sheet with its own picture) and files from disk, whose
        // records get addresses of their own.
        TestHome home;
        // Five responses: a links s.css and p.gif, b links p.gif, s.css links bg.gif, and p.gif
        // holds a NUL and a high byte.
        QByteArray in;
        in += warcRecord("response", "http://w.test/a.html",
            httpResponse("<html><title>A</title><link rel=stylesheet href=\"s.css\"><img src=\"p.gif\"></html>"));
        in += warcRecord("response", "http://w.test/b.html", httpResponse("<html><title>B</title><img src=\"p.gif\"></html>"));
        in += warcRecord("response", "http://w.test/s.css", httpResponse("body{background:url(bg.gif)}", "text/css"));
        in += warcRecord("response", "http://w.test/bg.gif", httpResponse("GIF89a-bg", "image/gif"));
        in += warcRecord("response", "http://w.test/p.gif", httpResponse(QByteArray("GIF89a\0\x01\xfe", 9), "image/gif"));
        writeFile(home.file(QStringLiteral("in.warc")), in);
        QCOMPARE(importWarc(home, home.file(QStringLiteral("in.warc"))).status, 0);
        writeFile(home.file(QStringLiteral("disk/Tree/page.htm")), "<html><title>D</title><img src=\"d.gif\"></html>");
        writeFile(home.file(QStringLiteral("disk/Tree/d.gif")), "GIF89a-d");
        writeFile(home.file(QStringLiteral("disk/Tree/note.txt")), "\xe4\xb8\xad plain");
        // Files from disk get no web address.
        QCOMPARE(cli(home,
                     {QStringLiteral("import-dir"), QStringLiteral("--folder"), QStringLiteral("2"),
                         home.file(QStringLiteral("disk/Tree"))})
                     .status,
            0);
        const QString file = home.file(QStringLiteral("out.warc.gz"));
        QCOMPARE(cli(home, {QStringLiteral("export-warc"), QStringLiteral("2"), file}).status, 0);

        // What the cabinet says the file must hold: each document, and each resource once.
        QStringList pages, resources;
        {
            Connection db;
            db.open(home.file(QStringLiteral("data/default.cbt")));
            // Lists each document and each linked resource once. The 'doc' or 'res' tag keeps a
            // document and a resource with the same id apart, and UNION drops duplicate rows.
            Statement st(db,
                QStringLiteral("SELECT 'doc', FDocID, FFrom FROM TDoc UNION SELECT 'res', FResID, FFrom FROM TRes "
                               "WHERE FResID IN (SELECT FResID FROM TDep)"));
            while (st.step()) {
                const QString from = st.textValue(2);
                const QString uri = from.startsWith(QLatin1String("http://"))
                    ? from
                    : QStringLiteral("http://%1-%2.kestrum.invalid/").arg(st.textValue(0)).arg(st.intValue(1));
                (st.textValue(0) == QLatin1String("doc") ? pages : resources) << uri;
            }
        }
        // Of these five, d.gif and note.txt come from disk.
        QCOMPARE(pages.size(), 5); // a, b, page, d.gif and note.txt
        // d.gif is both a document and the resource the page links.
        QCOMPARE(resources.size(), 4); // s.css, bg.gif, p.gif and the page's d.gif

        QProcess list;
        // list-warc.mjs prints one JSON line per record.
        list.start(node, {QStringLiteral(KESTRUM_WARCIO_DIR "/list-warc.mjs"), file});
        QVERIFY(list.waitForFinished(120000));
        const QByteArray err = list.readAllStandardError();
        QVERIFY2(list.exitCode() == 0 && err.isEmpty(), err.constData()); // warcio raised no complaint
        const QList<QByteArray> lines = list.readAllStandardOutput().trimmed().split('\n');
        // One warcinfo record, a response and a metadata record per document, and one response per
        // resource: 1 + 2 × 5 + 4 = 15 lines.
        QCOMPARE(lines.size(), 1 + 2 * pages.size() + resources.size());
        QStringList responses, metadata;
        for (const QByteArray &line : lines) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            const QString type = r.value(QStringLiteral("type")).toString();
            QVERIFY2(!r.value(QStringLiteral("id")).toString().isEmpty(), line.constData());
            // Each digest field must match the value the script reports next to it; on any
            // difference the line is shown.
            QVERIFY2(r.value(QStringLiteral("blockDigest")) == r.value(QStringLiteral("block")), line.constData());
            if (type == QLatin1String("response")) {
                QVERIFY2(r.value(QStringLiteral("payloadDigest")) == r.value(QStringLiteral("payload")), line.constData());
                // Every response is a 200 with a content type.
                QCOMPARE(r.value(QStringLiteral("status")).toInt(), 200);
                QVERIFY2(!r.value(QStringLiteral("contentType")).toString().isEmpty(), line.constData());
                responses << r.value(QStringLiteral("uri")).toString();
            } else if (type == QLatin1String("metadata")) {
                metadata << r.value(QStringLiteral("uri")).toString();
            } else {
                QCOMPARE(type, QStringLiteral("warcinfo"));
            }
        }
        // Exactly one record is neither a response nor metadata: the warcinfo.
        QCOMPARE(lines.size() - responses.size() - metadata.size(), 1);
        // Made-up addresses end in the file's name; the cabinet side knows only their start.
        const auto cut = [](QStringList uris) {
            for (QString &u : uris) {
                if (u.contains(QLatin1String(".kestrum.invalid/")))
                    u.truncate(u.indexOf(QLatin1String(".kestrum.invalid/")) + 17);
            }
            uris.sort();
            return uris;
        };
        QCOMPARE(cut(metadata), cut(pages));
        // Responses cover pages and resources, while metadata covers pages only.
        QCOMPARE(cut(responses), cut(pages + resources));
    }

    // Exports a captured page as MHTML and as single HTML, then checks that each resource sits
    // where the page or its sheet names it.
    void oneDocumentAsMhtmlAndAsSingleHtml()
    {
        TestHome home;
        const QByteArray pic("GIF89a\0\x01\xfe", 9);
        // A capture, so the sheet's own picture is linked too.
        QByteArray warc;
        warc += warcRecord("response", "http://s.test/dir/page.html",
            httpResponse("<html><title>page</title><link rel=stylesheet href=\"s.css\"><img src=\"pic.gif\"></html>"));
        warc += warcRecord("response", "http://s.test/dir/s.css", httpResponse("body{background:url(bg.gif)}", "text/css"));
        warc += warcRecord("response", "http://s.test/dir/bg.gif", httpResponse("GIF89a-bg", "image/gif"));
        warc += warcRecord("response", "http://s.test/dir/pic.gif", httpResponse(pic, "image/gif"));
        writeFile(home.file(QStringLiteral("in.warc")), warc);
        // The imported page is document 1.
        QCOMPARE(importWarc(home, home.file(QStringLiteral("in.warc"))).status, 0);
        const QString mht = home.file(QStringLiteral("page.mht"));
        QCOMPARE(cli(home, {QStringLiteral("export-mhtml"), QStringLiteral("1"), mht}).status, 0);
        const QByteArray m = readAll(mht);
        // The page's title becomes the MHTML Subject.
        QVERIFY(m.contains("\r\nSubject: page\r\n"));
        // Each part lies where the page (or its sheet) names it, and decodes to the stored bytes.
        const QByteArray boundary = m.mid(m.indexOf("boundary=\"") + 10).split('"').first();
        QHash<QByteArray, QByteArray> parts;
        const QByteArray separator = "--" + boundary;
        // Splits the file at each separator. The closing --boundary-- piece has no
        // Content-Location and is skipped.
        for (qsizetype from = m.indexOf(separator); from >= 0;) {
            const qsizetype next = m.indexOf(separator, from + separator.size());
            const QByteArray chunk = m.mid(from, next < 0 ? -1 : next - from);
            from = next;
            const qsizetype at = chunk.indexOf("Content-Location: ");
            if (at < 0)
                continue;
            const QByteArray location = chunk.mid(at + 18).split('\r').first();
            // Each body begins after the first blank line and is base64. fromBase64 skips
            // characters outside the alphabet, such as the line breaks.
            parts.insert(location, QByteArray::fromBase64(chunk.mid(chunk.indexOf("\r\n\r\n") + 4)));
        }
        // Page, sheet, pic.gif and the sheet's bg.gif.
        QCOMPARE(parts.size(), 4);
        QByteArray pageLocation;
        for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
            // The page is the part whose bytes begin with <html>.
            if (it.value().startsWith("<html>"))
                pageLocation = it.key();
        }
        const QUrl base(QString::fromUtf8(pageLocation));
        QCOMPARE(pageLocation, QByteArray("http://s.test/dir/page.html"));
        // Resources sit under temp.files/ beside the page's own location.
        const QUrl sheet = base.resolved(QUrl(QStringLiteral("temp.files/s.css")));
        QCOMPARE(parts.value(base.resolved(QUrl(QStringLiteral("temp.files/pic.gif"))).toEncoded()), pic);
        // The sheet names its picture (as the capture renamed it) relative to itself.
        const QByteArray css = parts.value(sheet.toEncoded());
        // Takes the text between url( and the next ')'.
        const QByteArray bgName = css.mid(css.indexOf("url(") + 4).split(')').first();
        QVERIFY2(bgName.startsWith("bg"), css.constData());
        // Resolved from the sheet's location, the name finds the picture's bytes.
        QCOMPARE(parts.value(sheet.resolved(QUrl(QString::fromUtf8(bgName))).toEncoded()), QByteArray("GIF89a-bg"));

        const QString single = home.file(QStringLiteral("page.html"));
        QCOMPARE(cli(home, {QStringLiteral("export-single"), QStringLiteral("1"), single}).status, 0);
        const QByteArray html = readAll(single);
        // The single-file export leaves no temp.files reference behind.
        QVERIFY2(!html.contains("temp.files"), html.constData());
        QVERIFY(html.contains("data:image/gif;base64," + pic.toBase64()));
        // 21 is the length of "data:text/css;base64,"; the value ends at the closing quote.
        const QByteArray inlined
            = QByteArray::fromBase64(html.mid(html.indexOf("data:text/css;base64,") + 21).split('"').first());
        // The sheet's own picture is inlined inside the inlined sheet.
        QCOMPARE(inlined, "body{background:url(data:image/gif;base64," + QByteArray("GIF89a-bg").toBase64() + ")}");
        // A missing document makes export-mhtml exit with 1.
        QCOMPARE(cli(home, {QStringLiteral("export-mhtml"), QStringLiteral("99"), mht}).status, 1);
    }

    // The MHTML, opened offline in Chromium, looks as the stored page does when the pane shows it
    // (written out with its resources, scripts off): the two screenshots differ in at most 2 % of
    // their pixels, the measure the capture benchmark holds stored copies to. The page leans on
    // its sheet, the sheet's own picture, a picture of its own and a script that would repaint
    // it, so a part lost or misplaced in the MHTML shows.
    void mhtmlLooksLikeTheStoredPage()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
        // A missing chromium or ImageMagick compare skips the test.
        if (chromium.isEmpty() || compare.isEmpty())
            QSKIP("chromium or ImageMagick is not installed (scripts/install-deps.sh installs both)");
        TestHome home;
        const QByteArray svg
            = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"90\">"
              "<rect width=\"160\" height=\"90\" fill=\"#2a7\"/><circle cx=\"80\" cy=\"45\" r=\"30\" fill=\"#fd0\"/></svg>";
        const QByteArray tile = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                                "<rect width=\"10\" height=\"10\" fill=\"#36c\"/></svg>";
        QByteArray warc;
        // The script would paint the body red if it ran.
        warc += warcRecord("response", "http://c.test/dir/page.html",
            httpResponse("<!DOCTYPE html><html><head><title>Look</title><link rel=stylesheet href=\"s.css\"></head><body>"
                         "<h1>Heading</h1><p class=box>A paragraph in its box.</p><img src=\"../pic.svg\">"
                         "<script>document.body.style.background='#f00'</script></body></html>"));
        warc += warcRecord("response", "http://c.test/dir/s.css",
            httpResponse("body{margin:0;background:#fff url(tile.svg)}h1{color:#b22;font:bold 40px sans-serif}"
                         ".box{width:300px;height:80px;background:#fec;border:6px solid #333}",
                "text/css"));
        warc += warcRecord("response", "http://c.test/dir/tile.svg", httpResponse(tile, "image/svg+xml"));
        // The page reaches pic.svg through ../, outside its own folder.
        warc += warcRecord("response", "http://c.test/pic.svg", httpResponse(svg, "image/svg+xml"));
        writeFile(home.file(QStringLiteral("in.warc")), warc);
        const Run imported = importWarc(home, home.file(QStringLiteral("in.warc")));
        QCOMPARE(imported.status, 0);
        QCOMPARE(imported.json().value(QStringLiteral("incomplete")).toInt(), 0);
        const QString mht = home.file(QStringLiteral("page.mht"));
        QCOMPARE(cli(home, {QStringLiteral("export-mhtml"), QStringLiteral("1"), mht}).status, 0);
        // render writes the stored page to disk with its resources and prints the file's path.
        const Run rendered = cli(home, {QStringLiteral("render"), QStringLiteral("1"), home.file(QStringLiteral("shown"))});
        QCOMPARE(rendered.status, 0);
        // The pane shows stored pages with scripts off; a headless Chromium screenshot has no
        // switch for that, so the copy forbids them itself.
        const QString shownFile = rendered.out.trimmed();
        QByteArray shown = readAll(shownFile);
        QVERIFY(shown.contains("<head>"));
        // script-src 'none' stops the script that would paint the body red.
        shown.replace("<head>", "<head><meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'\">");
        writeFile(shownFile, shown);

        // Takes a headless Chromium screenshot at 400x300 with a profile folder of its own. It is
        // true only when Chromium exits within 90 s and the PNG exists.
        const auto shot = [&](const QString &page, const QString &png) {
            QProcess browser;
            browser.start(chromium,
                {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                    QStringLiteral("--hide-scrollbars"), QStringLiteral("--no-first-run"),
                    QStringLiteral("--user-data-dir=") + home.file(QStringLiteral("chromium")),
                    QStringLiteral("--window-size=400,300"), QStringLiteral("--screenshot=") + png,
                    QUrl::fromLocalFile(page).toString()});
            return browser.waitForFinished(90000) && QFileInfo::exists(png);
        };
        const QString ofMht = home.file(QStringLiteral("mht.png"));
        const QString ofShown = home.file(QStringLiteral("shown.png"));
        QVERIFY(shot(mht, ofMht));
        QVERIFY(shot(shownFile, ofShown));
        // ImageMagick compare -metric AE writes the number of differing pixels to standard error,
        // and -fuzz 5% counts only colours more than 5% apart. The count becomes a percentage of
        // 400 × 300 = 120000 pixels, so 2400 pixels give 2. Output that cannot be read counts as
        // 100.
        const auto differing = [&](const QString &a, const QString &b) {
            QProcess p;
            p.start(compare,
                {QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("5%"), a, b,
                    QStringLiteral("null:")});
            p.waitForFinished(30000);
            bool ok = false;
            const double pixels
                = QString::fromLatin1(p.readAllStandardError()).trimmed().split(QLatin1Char(' ')).first().toDouble(&ok);
            return ok ? pixels * 100 / (400 * 300) : 100.0;
        };
        const double differs = differing(ofMht, ofShown);
        QVERIFY2(differs <= 2, qPrintable(QStringLiteral("%1 % of the pixels differ").arg(differs)));
        // The measure sees a lost part: the stored page without its sheet is far from the MHTML.
        writeFile(shownFile, QByteArray(shown).replace("rel=stylesheet", "rel=nothing"));
        const QString bare = home.file(QStringLiteral("bare.png"));
        QVERIFY(shot(shownFile, bare));
        // Without the sheet, more than a tenth of the pixels differ.
        QVERIFY(differing(ofMht, bare) > 10);
    }

    void damagedArchivesKeepWhatIsWhole()
    {
        // The second record's gzip member is cut in half, so only the first stays whole.
        QByteArray cut = gzipMember(warcRecord("response", "http://d.test/b", httpResponse("<title>B</title>")));
        cut.truncate(cut.size() / 2);
        const QByteArray file = gzipMember(warcRecord("response", "http://d.test/a", httpResponse("<title>A</title>"))) + cut;
        TestHome home;
        const QString path = home.file(QStringLiteral("cut.warc.gz"));
        writeFile(path, file);
        const Run r = importWarc(home, path);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(QStringLiteral("documents")).toInt(), 1);
        // The cut record counts as damaged and the whole one is still stored.
        QCOMPARE(r.json().value(QStringLiteral("damaged")).toInt(), 1);
        QVERIFY2(r.err.contains(QStringLiteral("cut short")), qPrintable(r.err));

        // A file that does not exist gives status 1 and a message naming it.
        const Run missing = importWarc(home, home.file(QStringLiteral("none.warc")));
        QCOMPARE(missing.status, 1);
        QVERIFY(missing.err.contains(QStringLiteral("none.warc")));
        // Without --folder the command exits with 2, apart from the 1 a missing file gives.
        QCOMPARE(cli(home, {QStringLiteral("import-warc"), path}).status, 2);
    }
};

QTEST_GUILESS_MAIN(TestWarcImport)
#include "tst_exchange_warc_import.moc"
