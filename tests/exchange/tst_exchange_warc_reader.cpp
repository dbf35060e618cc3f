// The WARC record reader: plain and gzip files of both versions, positions that lead back to
// their records, and damaged files read as far as they allow with each problem told.
#include "ExchangeFixture.h"
#include "WarcFixture.h"
#include "exchange/warc/WarcReader.h"

using namespace kestrum;
using namespace kestrum::test;

namespace {

// Collects what one full pass over a file yields: the records in file order, how many records the
// reader skipped, and every problem text it reported.
struct ReadAll
{
    QList<warc::Record> records;
    int skipped = 0;
    QStringList problems;
};

// Calls next until it returns anything other than Got, then copies the skipped count and problems
// from the reader. If open fails, this returns an empty ReadAll with zero records, zero skipped
// and no problems, so a failed open looks the same as an empty file here.
ReadAll readAllRecords(const QString &path, warc::Reader::Limits limits = {})
{
    warc::Reader reader(limits);
    ReadAll out;
    if (!reader.open(path))
        return out;
    warc::Record r;
    while (reader.next(r) == warc::Reader::Got)
        out.records.append(r);
    out.skipped = reader.skipped();
    out.problems = reader.problems();
    return out;
}

// The damaged-file rows compare which records survived by their target URIs, in the order they
// were read.
QStringList uris(const ReadAll &all)
{
    QStringList out;
    for (const warc::Record &r : all.records)
        out << r.targetUri();
    return out;
}

} // namespace

class TestWarcReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row packs the same three records differently, and every later check must hold for all
    // three packings.
    void readsPlainAndGzipFilesOfBothVersions_data()
    {
        QTest::addColumn<int>("packing"); // 0 plain, 1 gzip per record, 2 one gzip member
        QTest::newRow("plain") << 0;
        QTest::newRow("gzip per record") << 1;
        QTest::newRow("whole-file gzip") << 2;
    }
    // The response record's URI is given in angle brackets and is expected back without them. The
    // resource block is 70000 bytes, larger than 64 KB, and uses a folded header and fractional
    // seconds.
    void readsPlainAndGzipFilesOfBothVersions()
    {
        QFETCH(int, packing);
        const QList<QByteArray> records {
            warcRecord("warcinfo", "", "software: test\r\n"),
            warcRecord("response", "<http://a.test/>", httpResponse("<p>one</p>"), "2024-05-01T10:00:00Z", "WARC/1.0"),
            // A folded header line and fractional seconds, as 1.1 allows.
            warcRecord("resource", "http://a.test/p.gif", QByteArray(70000, 'g'), "2024-05-01T10:00:01.250Z", "WARC/1.1",
                {{"Content-Type", "image/gif"}, {"X-Long", "first\r\n  second"}}),
        };
        QByteArray file;
        // With packing 1, each record becomes its own gzip member, so the file is a run of
        // members.
        for (const QByteArray &r : records)
            file += packing == 1 ? gzipMember(r) : r;
        // With packing 2, the whole plain concatenation is wrapped in a single gzip member
        // instead.
        if (packing == 2)
            file = gzipMember(file);
        TestHome home;
        const QString path = home.file(QStringLiteral("a.warc"));
        writeFile(path, file);

        const ReadAll all = readAllRecords(path);
        QCOMPARE(all.skipped, 0);
        QCOMPARE(all.records.size(), 3);
        QCOMPARE(all.records[0].type(), QByteArray("warcinfo"));
        QCOMPARE(all.records[1].version, QByteArray("WARC/1.0"));
        QCOMPARE(all.records[1].targetUri(), QStringLiteral("http://a.test/"));
        QCOMPARE(all.records[2].date(), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 1, 250), Qt::UTC));
        // The lookup uses the lower-case name "x-long" for the header "X-Long". The fold
        // "first\r\n  second" is expected to read back as "first second".
        QCOMPARE(all.records[2].field("x-long"), QByteArray("first second"));
        QCOMPARE(all.records[2].block, QByteArray(70000, 'g'));

        // Every position read leads back to its record, in any order.
        warc::Reader reader;
        QVERIFY(reader.open(path));
        QCOMPARE(reader.isCompressed(), packing != 0);
        // Reading out of file order checks that readAt works from the stored position alone, not
        // from where the last read stopped.
        for (int i : {2, 0, 1}) {
            warc::Record again;
            QVERIFY2(reader.readAt(all.records[i].at, again), qPrintable(QString::number(i)));
            QCOMPARE(again.block, all.records[i].block);
        }
        // With one member per record, the record at index 1 begins its own member, so its position
        // is expected to carry a skip of 0.
        if (packing == 1)
            QCOMPARE(all.records[1].at.skip, 0);
    }

    // Each damaged file: what is still read, how many records are skipped, and what is told.
    void damagedFilesAreReadAsFarAsTheyAllow_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("told");
        const QByteArray a = warcRecord("response", "http://a.test/", httpResponse("a"));
        const QByteArray b = warcRecord("response", "http://b.test/", httpResponse("b"));
        // The X-Big line alone is 70 * 1024 = 71680 bytes, over the 64 KB (65536) line limit, yet
        // the record declares a valid 2-byte block.
        const QByteArray longLine = "WARC/1.1\r\nWARC-Type: response\r\nX-Big: " + QByteArray(70 * 1024, 'x')
            + "\r\nContent-Length: 2\r\n\r\nzz\r\n\r\n";
        const QByteArray noLength = "WARC/1.0\r\nWARC-Type: response\r\n\r\nabc\r\n\r\n";
        // A 5000-byte block exceeds the maxRecordBytes of 4096 set in the test below.
        const QByteArray big = warcRecord("resource", "http://big.test/", QByteArray(5000, 'B'));
        QByteArray pastEnd = a + warcRecord("response", "http://c.test/", httpResponse("cccc"));
        // Dropping the last 30 bytes cuts into the second record, so its declared Content-Length
        // reaches beyond the end of the file.
        pastEnd.chop(30);
        QByteArray cutMember = gzipMember(b);
        // A gzip trailer is 8 bytes, so chopping 12 also removes part of the compressed data.
        cutMember.chop(12);
        QByteArray corrupt = gzipMember(b);
        // XOR with 0x55 flips bits in two bytes of the member, and the test expects this to make
        // the member fail as corrupt.
        corrupt[20] = char(corrupt[20] ^ 0x55);
        corrupt[21] = char(corrupt[21] ^ 0x55);
        const QStringList ab {QStringLiteral("http://a.test/"), QStringLiteral("http://b.test/")};

        // Every row expects exactly one skipped record, and a problem text that contains the given
        // phrase.
        QTest::newRow("header line over 64 KB, plain") << (a + longLine + b) << ab << 1 << "longer than 64 KB";
        QTest::newRow("header line over 64 KB, gzip")
            << (gzipMember(a) + gzipMember(longLine) + gzipMember(b)) << ab << 1 << "longer than 64 KB";
        QTest::newRow("no Content-Length") << (a + noLength + b) << ab << 1 << "no valid Content-Length";
        QTest::newRow("over the record cap") << (a + big + b) << ab << 1 << "more than the 4096 bytes kept";
        QTest::newRow("length past the end of the file")
            << pastEnd << QStringList {QStringLiteral("http://a.test/")} << 1 << "runs past the end of the file";
        QTest::newRow("gzip member cut short")
            << (gzipMember(a) + cutMember) << QStringList {QStringLiteral("http://a.test/")} << 1 << "cut short";
        QTest::newRow("corrupt gzip member") << (gzipMember(a) + corrupt + gzipMember(b)) << ab << 1 << "corrupt";
        QTest::newRow("garbage before a record") << (a + "garbage\r\nmore\r\n" + b) << ab << 1 << "no WARC record starts here";
    }
    void damagedFilesAreReadAsFarAsTheyAllow()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, read);
        QFETCH(int, skipped);
        QFETCH(QString, told);
        TestHome home;
        const QString path = home.file(QStringLiteral("bad.warc"));
        writeFile(path, file);
        warc::Reader::Limits limits;
        limits.maxRecordBytes = 4096;
        const ReadAll all = readAllRecords(path, limits);
        QCOMPARE(uris(all), read);
        QCOMPARE(all.skipped, skipped);
        // The phrase may appear in any reported problem. On failure, the message prints all the
        // problems.
        QVERIFY2(all.problems.join(QLatin1Char('\n')).contains(told), qPrintable(all.problems.join(QLatin1Char('\n'))));
    }

    // A failed open must leave an error text that names the file.
    void missingFileIsAnError()
    {
        warc::Reader reader;
        QVERIFY(!reader.open(QStringLiteral("/nonexistent/x.warc")));
        QVERIFY(reader.error().contains(QStringLiteral("x.warc")));
    }

    void httpPayloads_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("isHttp");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("intact");
        QTest::newRow("plain") << httpResponse("<p>x</p>") << true << QByteArray("<p>x</p>") << true;
        // The chunk sizes are hex 3 and 2, the ";x=y" extension is ignored, and the 0 chunk ends
        // the body, giving "abcde".
        QTest::newRow("chunked") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n")
                                 << true << QByteArray("abcde") << true;
        QByteArray gz = gzipMember("inflated body");
        QTest::newRow("gzip coded") << ("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz) << true
                                    << QByteArray("inflated body") << true;
        // The chunk declares 0xff = 255 bytes, but only 3 follow, so decoding must fail and set an
        // error.
        QTest::newRow("chunk past the end") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nff\r\nabc")
                                            << true << QByteArray() << false;
        QTest::newRow("not HTTP") << QByteArray("<html>no head</html>") << false << QByteArray() << false;
        // A status code that is not numeric makes the whole block fail to parse as HTTP.
        QTest::newRow("bad status") << QByteArray("HTTP/1.1 abc OK\r\n\r\n") << false << QByteArray() << false;
    }
    void httpPayloads()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, isHttp);
        QFETCH(QByteArray, body);
        QFETCH(bool, intact);
        warc::HttpHead head;
        // Blocks that fail to parse stop here, so httpBody is only tried on blocks with a parsed
        // head.
        QCOMPARE(warc::parseHttpResponse(block, &head), isHttp);
        if (!isHttp)
            return;
        QByteArray got;
        QString error;
        // The body limit passed is 1 << 20 = 1048576 bytes, far above any body in these rows.
        QCOMPARE(warc::httpBody(block, head, 1 << 20, &got, &error), intact);
        if (intact)
            QCOMPARE(got, body);
        else
            QVERIFY(!error.isEmpty());
    }

    void mediaTypeAndCharset()
    {
        QByteArray charset;
        // The media type comes back lower-cased, with its parameters removed. The quoted charset
        // is unquoted and lower-cased, so "GBK" becomes "gbk".
        QCOMPARE(warc::mediaType("Text/HTML; charset=\"GBK\"", &charset), QByteArray("text/html"));
        QCOMPARE(charset, QByteArray("gbk"));
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestWarcReader)
#include "tst_exchange_warc_reader.moc"
