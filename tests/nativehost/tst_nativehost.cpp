// The browser's native-messaging host: framed requests in, framed answers out, and only web
// addresses reach the running Kestrum; and the manifests that cmake --install writes for it.
#include "InstanceChannel.h"
#include "TestHome.h"
#include "capture/SnapshotSpool.h"
#include "core/LinkQueue.h"
#include "core/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>
#include <csignal>

using namespace kestrum;

namespace {

// Builds one native-messaging frame: a four-byte length, then the body. The declared length may
// differ from the body's size, so rows can announce more bytes than follow. For example, a body of
// "{}" with declared 2 gets the prefix 02 00 00 00.
QByteArray framed(const QByteArray &body, quint32 declared)
{
    // Zero-filled so that all four prefix bytes are defined before qToLittleEndian writes over
    // them.
    QByteArray prefix(4, '\0');
    qToLittleEndian(declared, prefix.data());   // the test machines are little-endian, as the browsers' hosts
    return prefix + body;
}
// Most rows use this overload, so the declared length matches the bytes that actually follow.
QByteArray framed(const QByteArray &body) { return framed(body, static_cast<quint32>(body.size())); }
// Compact JSON keeps the frame to the exact serialized bytes that the length counts.
QByteArray framed(const QJsonObject &o) { return framed(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QJsonObject link(const QString &url, const QString &title = QString())
{
    return {{QStringLiteral("type"), QStringLiteral("link")}, {QStringLiteral("url"), url}, {QStringLiteral("title"), title}};
}

// A multi-link request in which every entry has the title "t", so handed-over selections read
// "url|t".
QJsonObject selection(const QStringList &urls)
{
    QJsonArray links;
    for (const QString &u : urls)
        links.append(QJsonObject{{QStringLiteral("url"), u}, {QStringLiteral("title"), QStringLiteral("t")}});
    return {{QStringLiteral("type"), QStringLiteral("links")}, {QStringLiteral("links"), links}};
}

// Returns an empty array when the file cannot be opened. starts() relies on this: an empty array
// splits into one element, which counts as zero starts.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens a snapshot by declaring its total byte size and its number of parts. The title carries a
// newline that the completed snapshot must come back without. The default address is the one the
// complete row checks at the end.
QJsonObject snapshotBegin(qint64 size, int parts, const QString &url = QStringLiteral("https://paid.example/article"))
{
    return {{QStringLiteral("type"), QStringLiteral("snapshot-begin")}, {QStringLiteral("url"), url},
        {QStringLiteral("title"), QStringLiteral("Paid\narticle")}, {QStringLiteral("charset"), QStringLiteral("UTF-8")},
        {QStringLiteral("size"), size}, {QStringLiteral("parts"), parts}};
}

// Part data travels as base64 text. The url key is added only when one is given, so page parts
// carry none and resource parts name their address.
QJsonObject snapshotPart(const QString &kind, const QByteArray &bytes, const QString &url = QString())
{
    QJsonObject part {{QStringLiteral("type"), QStringLiteral("snapshot-part")}, {QStringLiteral("kind"), kind},
        {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
    if (!url.isNull())
        part.insert(QStringLiteral("url"), url);
    return part;
}

// The closing message carries nothing but its type.
const QJsonObject snapshotEnd {{QStringLiteral("type"), QStringLiteral("snapshot-end")}};

// The extension's Chromium id: the first 16 bytes of the SHA-256 of its public key, each hex
// digit written as a letter from a to p.
QString chromiumIdOf(const QJsonObject &manifest)
{
    // The manifest's "key" is base64 text and is decoded to its raw bytes before hashing.
    const QByteArray key = QByteArray::fromBase64(manifest.value(QStringLiteral("key")).toString().toLatin1());
    // Sixteen bytes are 32 hex digits, so left(32) keeps exactly the digits that make up the id.
    const QByteArray hex = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    QString id;
    // Each hex digit maps to 'a' plus its value: '0' becomes 'a', '9' becomes 'j' and 'f' becomes
    // 'p'.
    for (char c : hex)
        id.append(QLatin1Char(static_cast<char>('a' + QByteArray(1, c).toInt(nullptr, 16))));
    return id;
}

} // namespace

// Each test starts the built kestrum-native-host as a child process with a private home. It writes
// framed input to the host's stdin and closes it, waits for the process to end, then decodes the
// framed answers from stdout. It also checks what arrived on an in-process InstanceChannel, on the
// spool folder or on the link queue.
class TestNativeHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the raw stdin bytes, the expected answer prefixes, the url|title pairs that
    // must reach the channel, and the host's exit code.
    void framedRequests_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("answers");     // "ok N" or "error: TEXT" per answer
        QTest::addColumn<QStringList>("handedOver");  // "url|title" that reached Kestrum
        QTest::addColumn<int>("exitCode");

        // The title's space, tab and newline collapse into single spaces and the ends are trimmed,
        // so " 标题\t\n二 " arrives as "标题 二".
        QTest::newRow("a link, its title cleaned")
            << framed(link(QStringLiteral("https://example.org/a?b=1"), QStringLiteral(" 标题\t\n二 ")))
            << QStringList{QStringLiteral("ok 1")} << QStringList{QStringLiteral("https://example.org/a?b=1|标题 二")} << 0;
        // Four links where two use non-web schemes: the two web links are sent and the other two
        // are counted as skipped.
        QTest::newRow("a selection keeps its web links")
            << framed(selection({QStringLiteral("http://a.example/1"), QStringLiteral("javascript:alert(1)"),
                                 QStringLiteral("https://b.example/2"), QStringLiteral("file:///etc/passwd")}))
            << QStringList{QStringLiteral("ok 2 skipped 2")}
            << QStringList{QStringLiteral("http://a.example/1|t"), QStringLiteral("https://b.example/2|t")} << 0;
        // Each refusal is answered and the next message is still read in step.
        QTest::newRow("refusals keep the stream in step")
            << framed(link(QStringLiteral("file:///etc/passwd"))) + framed(QByteArray("{\"type\":\"link\",")) + framed(QByteArray("[1,2]"))
                   + framed(link(QStringLiteral("https://") + QString(9000, QLatin1Char('x')) + QStringLiteral(".example/")))
                   + framed(link(QStringLiteral("https:///no-host"))) + framed(QJsonObject{{QStringLiteral("type"), QStringLiteral("run")}})
                   + framed(selection({QStringLiteral("data:text/html,x")})) + framed(link(QStringLiteral("HTTPS://example.org/last")))
            << QStringList{QStringLiteral("error: only http and https"), QStringLiteral("error: not a JSON object"),
                           QStringLiteral("error: not a JSON object"), QStringLiteral("error: address too long"),
                           QStringLiteral("error: "), QStringLiteral("error: unknown request"),
                           QStringLiteral("error: no http or https link"), QStringLiteral("ok 1")}
            << QStringList{QStringLiteral("HTTPS://example.org/last|")} << 0;
        // A selection of 1001 links is refused whole, so nothing is handed over. The framing stays
        // intact, so the host still exits with 0.
        QTest::newRow("too many links") << framed(selection(QStringList(1001, QStringLiteral("https://example.org/"))))
                                        << QStringList{QStringLiteral("error: more than 1000 links")} << QStringList() << 0;
        // A length over the limit is answered, and the host ends without reading the body.
        QTest::newRow("oversized") << framed(QByteArray(16, '{'), 2 * 1024 * 1024) + framed(link(QStringLiteral("https://example.org/")))
                                   << QStringList{QStringLiteral("error: message larger than 1048576 bytes")} << QStringList() << 1;
        // The length promises 100 bytes but only seven follow, so the input ends inside a body:
        // there is no answer and the exit code is 1.
        QTest::newRow("input ends inside a message") << framed(QByteArray("{\"type\""), 100) << QStringList() << QStringList() << 1;
        // Only two of the four length bytes arrive, so the host stops without answering and exits
        // with 1.
        QTest::newRow("input ends inside a length") << QByteArray("\x05\x00", 2) << QStringList() << QStringList() << 1;
    }
    void framedRequests()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, handedOver);
        QFETCH(int, exitCode);

        // TestHome gives this test its own home. The channel is named after the settings file
        // beneath it, and the host gets the same home through KESTRUM_HOME below.
        test::TestHome home;
        InstanceChannel kestrum(Paths::settingsFile());
        // The channel listens before the host starts, so the host finds a running instance to hand
        // links to.
        QVERIFY(kestrum.listen());
        // Records every message the host hands over. It is read only after the host has ended.
        QSignalSpy received(&kestrum, &InstanceChannel::received);

        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUM_HOME"), home.path());
        host.setProcessEnvironment(env);
        // The single argument has the form of the calling extension's origin, which is what a
        // browser passes.
        host.start(test::binary(QStringLiteral("kestrum-native-host")), {QStringLiteral("chrome-extension://test/")});
        QVERIFY(host.waitForStarted());
        // The whole input is written and then the write side is closed, so the host sees end of
        // input right after the last frame. The rows that expect exit code 1 depend on this.
        host.write(input);
        host.closeWriteChannel();
        // The host waits for Kestrum's answer, so this side's event loop must run meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(host.state(), QProcess::NotRunning, 20000);
        // Exit code 1 is expected only for the rows where the input breaks the framing.
        QCOMPARE(host.exitCode(), exitCode);

        QStringList got;
        QByteArray out = host.readAllStandardOutput();
        // Decodes the answer frames in turn. If a length exceeds what is left, mid() returns the
        // shorter rest and remove() clears it.
        while (out.size() >= 4) {
            const quint32 length = qFromLittleEndian<quint32>(out.constData());
            const QJsonObject a = QJsonDocument::fromJson(out.mid(4, length)).object();
            out.remove(0, 4 + length);
            // A success is reduced to "ok N", with " skipped M" added only when the answer carries
            // that key. An error becomes "error: " plus its text.
            if (a.value(QStringLiteral("ok")).toBool()) {
                QString text = QStringLiteral("ok %1").arg(a.value(QStringLiteral("sent")).toInt());
                if (a.contains(QStringLiteral("skipped")))
                    text += QStringLiteral(" skipped %1").arg(a.value(QStringLiteral("skipped")).toInt());
                got.append(text);
            } else {
                got.append(QStringLiteral("error: ") + a.value(QStringLiteral("error")).toString());
            }
        }
        // One to three leftover bytes would mean the host wrote an answer frame that was cut
        // short.
        QVERIFY2(out.isEmpty(), "a partial answer");
        QCOMPARE(got.size(), answers.size());
        // Answers are compared by prefix. The refusals row's bare "error: " therefore accepts any
        // error text, such as the one for the address with no host.
        for (qsizetype i = 0; i < answers.size(); ++i)
            QVERIFY2(got.at(i).startsWith(answers.at(i)), qPrintable(got.at(i) + QStringLiteral(" / ") + answers.at(i)));

        QStringList links;
        // Only link messages may reach the channel. Each one is flattened to "url|title" so the
        // order and contents can be compared to the row in one step.
        for (const QList<QVariant> &signal : received) {
            const QJsonObject m = signal.at(0).toJsonObject();
            QCOMPARE(m.value(QStringLiteral("type")).toString(), QStringLiteral("link"));
            links.append(m.value(QStringLiteral("url")).toString() + QLatin1Char('|') + m.value(QStringLiteral("title")).toString());
        }
        QCOMPARE(links, handedOver);
    }

    // A tab's snapshot in parts: written into the spool as they come and handed over by its
    // entry's name once whole. Whatever goes wrong is answered, and nothing of that snapshot
    // stays in the spool.
    void snapshotStream_data()
    {
        // Each row gives the raw input, one expected answer prefix per answered message, and
        // whether a finished snapshot must reach the channel.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("answers"); // "ok" or "error: TEXT" per message
        QTest::addColumn<bool>("handedOver");

        // The page refers to the picture and contains CJK text, which the complete row later finds
        // in the reassembled page.
        const QByteArray page = "<html><body><img src=\"https://paid.example/photo.png\">文章</body></html>";
        const QByteArray photo(3000, '\x89');
        // The exact byte total of page and picture. It is declared as is in the complete row and
        // changed in the rows about size.
        const qint64 size = page.size() + photo.size();
        // The page in two parts, the picture in two: a large part comes in pieces.
        const QByteArray parts = framed(snapshotPart(QStringLiteral("page"), page.left(20)))
            + framed(snapshotPart(QStringLiteral("page"), page.mid(20)))
            + framed(snapshotPart(QStringLiteral("resource"), photo.left(1000), QStringLiteral("https://paid.example/photo.png")))
            + framed(snapshotPart(QStringLiteral("resource"), photo.mid(1000), QStringLiteral("https://paid.example/photo.png")));
        // One "ok" for each of the four part messages in parts.
        const QStringList fourOk(4, QStringLiteral("ok"));

        // Begin, four parts and end each get an "ok", six answers in all, and the snapshot is
        // handed over.
        QTest::newRow("complete") << framed(snapshotBegin(size, 4)) + parts + framed(snapshotEnd)
                                  << QStringList {QStringLiteral("ok")} + fourOk + QStringList {QStringLiteral("ok")} << true;
        // Without an end message, only the begin and the four parts are answered. The host still
        // has to leave the spool empty.
        QTest::newRow("cut short: the port closes before the end")
            << framed(snapshotBegin(size, 4)) + parts << QStringList {QStringLiteral("ok")} + fourOk << false;
        // Five parts are declared but only four arrive, so the end message is refused.
        QTest::newRow("cut short: the end comes before every part")
            << framed(snapshotBegin(size, 5)) + parts + framed(snapshotEnd)
            << QStringList {QStringLiteral("ok")} + fourOk + QStringList {QStringLiteral("error: the snapshot was cut short")}
            << false;
        // The last ten bytes of the final part's frame are missing, so only the begin and the
        // first three parts get answers.
        QTest::newRow("cut short: the input ends inside a part")
            << framed(snapshotBegin(size, 4)) + parts.left(parts.size() - 10)
            << QStringList {QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("ok")} << false;
        // The begin is refused for declaring one byte over the bound, so the page part that
        // follows belongs to no snapshot.
        QTest::newRow("over the bound as declared")
            << framed(snapshotBegin(spool::MaxSnapshotBytes + 1, 1)) + framed(snapshotPart(QStringLiteral("page"), page))
            << QStringList {QStringLiteral("error: the snapshot is larger than 256 MB"),
                   QStringLiteral("error: a part of a snapshot that was not begun")}
            << false;
        // The first part already exceeds the ten declared bytes, so the snapshot is dropped. The
        // other three parts and the end message each get the not-begun answer.
        QTest::newRow("more bytes than declared")
            << framed(snapshotBegin(10, 4)) + parts + framed(snapshotEnd)
            << QStringList {QStringLiteral("ok"), QStringLiteral("error: the snapshot is larger than it said"),
                   QStringLiteral("error: a part of a snapshot that was not begun"),
                   QStringLiteral("error: a part of a snapshot that was not begun"),
                   QStringLiteral("error: a part of a snapshot that was not begun"),
                   QStringLiteral("error: a part of a snapshot that was not begun")}
            << false;
        // A part before any begin is refused. A begin while another snapshot is open is refused as
        // well.
        QTest::newRow("out of order: a part before the beginning, a second beginning")
            << framed(snapshotPart(QStringLiteral("page"), page)) + framed(snapshotBegin(size, 4))
                + framed(snapshotPart(QStringLiteral("page"), page)) + framed(snapshotBegin(size, 4))
            << QStringList {QStringLiteral("error: a part of a snapshot that was not begun"), QStringLiteral("ok"),
                   QStringLiteral("ok"), QStringLiteral("error: a snapshot began before the last one ended")}
            << false;
        // Five parts and three extra bytes are declared. After the resources, a further page part
        // "abc" is refused as a part sent twice.
        QTest::newRow("out of order: a resource sent again after another")
            << framed(snapshotBegin(size + 3, 5)) + parts + framed(snapshotPart(QStringLiteral("page"), "abc"))
            << QStringList {QStringLiteral("ok")} + fourOk + QStringList {QStringLiteral("error: a part sent twice")} << false;
        // The spool's names are its own: a part names an address, never a file.
        for (const QString &where : {QStringLiteral("../../../../tmp/kestrum-outside"),
                 QStringLiteral("file:///tmp/kestrum-outside"), QStringLiteral("/tmp/kestrum-outside")}) {
            // Each resource name has the form of a path. Any error text is accepted, and the test
            // then checks that /tmp/kestrum-outside was not created.
            QTest::newRow(qPrintable(QStringLiteral("a resource named ") + where))
                << framed(snapshotBegin(size, 2)) + framed(snapshotPart(QStringLiteral("page"), page))
                    + framed(snapshotPart(QStringLiteral("resource"), photo, where))
                << QStringList {QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("error: ")} << false;
        }
        // A kind that is neither page nor resource is refused, even when it has the form of a file
        // name.
        QTest::newRow("a part of no known kind")
            << framed(snapshotBegin(size, 1)) + framed(snapshotPart(QStringLiteral("../manifest.json"), page))
            << QStringList {QStringLiteral("ok"), QStringLiteral("error: a part that is neither")} << false;
        // A part whose data is not base64 is refused.
        QTest::newRow("data that is not base64")
            << framed(snapshotBegin(size, 1))
                + framed(QJsonObject {{QStringLiteral("type"), QStringLiteral("snapshot-part")},
                    {QStringLiteral("kind"), QStringLiteral("page")},
                    {QStringLiteral("data"), QStringLiteral("<p>not base64</p>")}})
            << QStringList {QStringLiteral("ok"), QStringLiteral("error: a part whose data is not base64")} << false;
        // Only the charset differs from a valid begin, and a non-UTF-8 page is refused at the
        // begin itself.
        QJsonObject gbk = snapshotBegin(size, 4);
        gbk.insert(QStringLiteral("charset"), QStringLiteral("gbk"));
        QTest::newRow("a page not in UTF-8")
            << framed(gbk) << QStringList {QStringLiteral("error: the page must come as UTF-8")} << false;
    }
    void snapshotStream()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, answers);
        QFETCH(bool, handedOver);

        test::TestHome home;
        // The outside file is removed first, so the exists() check at the end reflects only this
        // run.
        QFile outside(QStringLiteral("/tmp/kestrum-outside"));
        outside.remove();
        InstanceChannel kestrum(Paths::settingsFile());
        QVERIFY(kestrum.listen());
        QSignalSpy received(&kestrum, &InstanceChannel::received);

        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUM_HOME"), home.path());
        host.setProcessEnvironment(env);
        host.start(test::binary(QStringLiteral("kestrum-native-host")), {QStringLiteral("chrome-extension://test/")});
        QVERIFY(host.waitForStarted());
        host.write(input);
        host.closeWriteChannel();
        // The host may wait for the channel's answer, so QTRY keeps this side's event loop running
        // while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(host.state(), QProcess::NotRunning, 20000);

        QStringList got;
        QByteArray out = host.readAllStandardOutput();
        while (out.size() >= 4) {
            const quint32 length = qFromLittleEndian<quint32>(out.constData());
            const QJsonObject a = QJsonDocument::fromJson(out.mid(4, length)).object();
            out.remove(0, 4 + length);
            // Each answer is reduced to "ok" or "error: TEXT" and compared to the row by prefix.
            got.append(a.value(QStringLiteral("ok")).toBool()
                    ? QStringLiteral("ok")
                    : QStringLiteral("error: ") + a.value(QStringLiteral("error")).toString());
        }
        QCOMPARE(got.size(), answers.size());
        for (qsizetype i = 0; i < answers.size(); ++i)
            QVERIFY2(got.at(i).startsWith(answers.at(i)), qPrintable(got.at(i) + QStringLiteral(" / ") + answers.at(i)));
        // None of the path-like resource names may have written outside the spool.
        QVERIFY(!outside.exists());

        // The listing includes hidden entries, so a half-written or temporary file left in the
        // spool is also counted.
        const QStringList left = QDir(spool::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // When no snapshot is handed over, the channel must have received nothing and the spool
        // must be empty.
        if (!handedOver) {
            QCOMPARE(received.size(), 0);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
            return;
        }
        QCOMPARE(received.size(), 1);
        const QJsonObject message = received.at(0).at(0).toJsonObject();
        QCOMPARE(message.value(QStringLiteral("type")).toString(), QStringLiteral("snapshot"));
        // The handed-over message names its entry, and that entry must be the only thing left in
        // the spool.
        QCOMPARE(left, QStringList {message.value(QStringLiteral("entry")).toString()});
        QString error;
        // Reads the entry back. On failure, the reason is written into error for the message
        // below.
        const std::optional<spool::TSnapshot> snapshot = spool::takeEntry(left.first(), &error);
        QVERIFY2(snapshot, qPrintable(error));
        QCOMPARE(snapshot->url, QStringLiteral("https://paid.example/article"));
        // The newline in the declared title comes back as a space.
        QCOMPARE(snapshot->title, QStringLiteral("Paid article"));
        QVERIFY(snapshot->page.contains("文章"));
        // The picture, sent in two pieces, is reassembled whole and keyed by its address.
        QCOMPARE(snapshot->resources.value(QStringLiteral("https://paid.example/photo.png")), QByteArray(3000, '\x89'));
    }

    // No Kestrum runs: the host starts one and answers "ok" only once it took the link. A
    // Kestrum that ends at once is started once more; then the link waits in the queue file and
    // the answer says so.
    void startsKestrumAndQueuesWhatItCouldNotHandOver()
    {
        test::TestHome home;
        // The host starts the kestrum beside it: here a stand-in that notes each start.
        const QString bin = home.file(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::copy(test::binary(QStringLiteral("kestrum-native-host")), bin + QStringLiteral("/kestrum-native-host")));
        // Writes a shell script named kestrum that appends its process id to $KESTRUM_HOME/starts
        // and then runs rest. It is removed first so that each call replaces the earlier script.
        const auto standIn = [&](const QByteArray &rest) {
            QFile script(bin + QStringLiteral("/kestrum"));
            script.remove();
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho $$ >> \"$KESTRUM_HOME/starts\"\n" + rest);
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        };
        // Each start adds one line ending in a newline, so "123\n456\n" splits into three pieces
        // and counts as two starts.
        const auto starts = [&] { return readFile(home.file(QStringLiteral("starts"))).split('\n').size() - 1; };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRUM_HOME"), home.path());
        // The variable is set both for the child and in this process, so the host and the channel
        // created here see the same runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        // The host answers a single message, so the four-byte length is skipped and the rest is
        // parsed.
        const auto answerOf = [](QProcess &host) {
            const QByteArray out = host.readAllStandardOutput();
            return QJsonDocument::fromJson(out.mid(4)).object();
        };

        standIn("exit 0\n");
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(bin + QStringLiteral("/kestrum-native-host"), {QStringLiteral("chrome-extension://test/")});
        QVERIFY(host.waitForStarted());
        host.write(framed(link(QStringLiteral("https://example.org/q"), QStringLiteral("Q"))));
        host.closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(host.state(), QProcess::NotRunning, 30000);
        QJsonObject answer = answerOf(host);
        // The default of true makes a missing "ok" key fail the check.
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(true), false);
        QCOMPARE(answer.value(QStringLiteral("queued")).toInt(), 1);
        // One start and one retry. The link then waits in the queue with its title, as the answer
        // says.
        QCOMPARE(starts(), 2);
        QCOMPARE(LinkQueue::take(), (QList<TQueuedLink>{{QStringLiteral("https://example.org/q"), QStringLiteral("Q")}}));

        // A Kestrum that comes up: the host waits until it listens and hands the link to it.
        standIn("exec sleep 60\n");
        // The channel exists but does not listen yet, so the host has nothing to hand over to at
        // first.
        InstanceChannel kestrum(Paths::settingsFile());
        QSignalSpy received(&kestrum, &InstanceChannel::received);
        QProcess again;
        again.setProcessEnvironment(env);
        again.start(bin + QStringLiteral("/kestrum-native-host"), {QStringLiteral("chrome-extension://test/")});
        QVERIFY(again.waitForStarted());
        again.write(framed(link(QStringLiteral("https://example.org/r"), QStringLiteral("R"))));
        again.closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(starts(), 3, 20000);
        QTest::qWait(300);
        // After 300 ms without a listener the host must still be running, with no answer given.
        QCOMPARE(again.state(), QProcess::Running);   // no answer before Kestrum took the link
        // Once the channel listens, the host hands the link over and ends.
        QVERIFY(kestrum.listen());
        QTRY_COMPARE_WITH_TIMEOUT(again.state(), QProcess::NotRunning, 20000);
        answer = answerOf(again);
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(answer.value(QStringLiteral("sent")).toInt(), 1);
        QCOMPARE(received.size(), 1);
        // No further start happens once an instance listens.
        QCOMPARE(starts(), 3);
        const qint64 pid = readFile(home.file(QStringLiteral("starts"))).split('\n').at(2).toLongLong();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGTERM);
    }

    void installWritesManifestsForTheExtensionOnly_data()
    {
        QTest::addColumn<QString>("prefix");     // relative to the fake home, or absolute
        QTest::addColumn<QString>("firefox");    // manifest folders, below the fake home or DESTDIR
        QTest::addColumn<QString>("chromium");
        // A prefix starting with "~" installs into the fake home. The manifest folders are then
        // expected below that home.
        QTest::newRow("user") << QStringLiteral("~/.local") << QStringLiteral("~/.mozilla/native-messaging-hosts")
                              << QStringLiteral("~/.config/chromium/NativeMessagingHosts");
        // A system prefix is staged through DESTDIR, and the manifest folders are expected below
        // the staging folder.
        QTest::newRow("system") << QStringLiteral("/usr/local") << QStringLiteral("/usr/lib/mozilla/native-messaging-hosts")
                                << QStringLiteral("/etc/chromium/native-messaging-hosts");
    }
    void installWritesManifestsForTheExtensionOnly()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, firefox);
        QFETCH(QString, chromium);
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString destDir = dir.filePath(QStringLiteral("stage"));
        const bool user = prefix.startsWith(QLatin1Char('~'));
        // Replaces a leading "~" with the fake home. For example, "~/.local" becomes
        // "<tmp>/home/.local", while system paths stay as they are.
        const auto real = [&](QString p) { return user ? p.replace(0, 1, home) : p; };
        // Where a file actually lands: under the fake home for user rows, or under DESTDIR for
        // system rows. For example, "/usr/local" becomes "<tmp>/stage/usr/local".
        const auto onDisk = [&](const QString &p) { return user ? real(p) : destDir + p; };

        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        // Only system rows stage through DESTDIR. User rows write straight into the fake home.
        if (!user)
            env.insert(QStringLiteral("DESTDIR"), destDir);
        install.setProcessEnvironment(env);
        // Only the browser component is installed, with the prefix already expanded.
        install.start(QStringLiteral(KESTRUM_CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(KESTRUM_BUILD_DIR),
                                                               QStringLiteral("--component"), QStringLiteral("browser"),
                                                               QStringLiteral("--prefix"), real(prefix)});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        // The path the manifests must name has no DESTDIR in it, because it is where the host runs
        // after a real install.
        const QString hostPath = real(prefix) + QStringLiteral("/bin/kestrum-native-host");
        QVERIFY(QFileInfo(onDisk(prefix) + QStringLiteral("/bin/kestrum-native-host")).isExecutable());
        const QJsonObject extension = QJsonDocument::fromJson(
            readFile(onDisk(prefix) + QStringLiteral("/share/kestrum/browser-extension/manifest.json"))).object();
        // The extension's own manifest must have been installed as manifest version 3.
        QCOMPARE(extension.value(QStringLiteral("manifest_version")).toInt(), 3);

        const QString name = QStringLiteral("/io.github.kestrum.capture.json");
        const QJsonObject mozilla = QJsonDocument::fromJson(readFile(onDisk(firefox) + name)).object();
        const QJsonObject chrome = QJsonDocument::fromJson(readFile(onDisk(chromium) + name)).object();
        // Both browser manifests must carry the same host name, the installed host path and stdio
        // as their type.
        for (const QJsonObject &m : {mozilla, chrome}) {
            QCOMPARE(m.value(QStringLiteral("name")).toString(), QStringLiteral("io.github.kestrum.capture"));
            QCOMPARE(m.value(QStringLiteral("path")).toString(), hostPath);
            QCOMPARE(m.value(QStringLiteral("type")).toString(), QStringLiteral("stdio"));
        }
        const QString geckoId = extension.value(QStringLiteral("browser_specific_settings")).toObject()
                                    .value(QStringLiteral("gecko")).toObject().value(QStringLiteral("id")).toString();
        // Firefox may admit only the gecko id taken from the extension's own manifest.
        QCOMPARE(mozilla.value(QStringLiteral("allowed_extensions")).toArray(), QJsonArray{geckoId});
        // Chromium may admit only the origin derived from the extension's public key.
        QCOMPARE(chrome.value(QStringLiteral("allowed_origins")).toArray(),
                 QJsonArray{QStringLiteral("chrome-extension://%1/").arg(chromiumIdOf(extension))});
        // Google Chrome's folder only where Chrome is.
        QVERIFY(!QFile::exists(onDisk(user ? QStringLiteral("~/.config/google-chrome") : QStringLiteral("/etc/opt/chrome"))));
    }
};

// Runs the tests with a non-GUI application object, whose event loop the QTRY checks and the
// channel need.
QTEST_GUILESS_MAIN(TestNativeHost)
#include "tst_nativehost.moc"
