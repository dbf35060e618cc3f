// The document commands of kestrum-cli, run as a user runs them: the built binary on a fresh
// cabinet, its output, exit status and what it leaves in the cabinet.
#include "DocFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// The status stays -1 only when the process does not finish within 30 seconds. That keeps a
// timeout apart from the exit codes 0, 1 and 2 the cli returns.
struct Run
{
    int status = -1;
    QByteArray out;
    QString err;
};

} // namespace

class TestCliDocs : public QObject
{
    Q_OBJECT

    std::unique_ptr<DocFixture> m_f;
    // The three documents that init adds, in the order page, text, picture. They take ids from the
    // generator in that order, so m_pic is the largest of them.
    int m_page = 0;
    int m_text = 0;
    int m_pic = 0;

    // Every call puts --home and --cabinet ahead of ARGS, so the binary uses this test's home and
    // cabinet. Stdin is closed so a command that reads input gets end of file instead of hanging.
    // On a timeout the Run comes back with status -1 and empty output.
    Run cli(const QStringList &args)
    {
        QProcess p;
        p.start(binary(QStringLiteral("kestrum-cli")),
                QStringList{QStringLiteral("--home"), m_f->home().path(), QStringLiteral("--cabinet"), m_f->path()} + args);
        p.closeWriteChannel();
        Run r;
        if (!p.waitForFinished(30000))
            return r;
        r.status = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Returns -1 when the query gives no row, which keeps it apart from a count of 0.
    int value(const QString &sql, int arg)
    {
        // The cli changed the file behind our connection's back: ask afresh.
        Connection c;
        c.open(m_f->path());
        Statement st(c, sql);
        st.bind(1, arg);
        return st.step() ? st.intValue(0) : -1;
    }

private Q_SLOTS:
    // All three documents go into folder 2. The page holds a UTF-8 Chinese character and the
    // control bytes 01 and 02 for the cat check. A type 0 frame resource is linked to the page
    // under a Windows-style path.
    void init()
    {
        m_f = std::make_unique<DocFixture>();
        DocRow r;
        r.dirId = 2;
        r.title = QStringLiteral("Weekly: report");
        r.content = QByteArrayLiteral("<p>alpha \xe6\x96\xb0 beta</p>\n\x01\x02");
        r.from = QStringLiteral("http://a.example/w.htm");
        m_page = m_f->addDoc(r);
        // The only place "gamma" appears in the page's data, so a content search reaches the page
        // only through this linked resource.
        const int frame = m_f->addRes("<b>framed gamma</b>", 0);
        m_f->link(m_page, frame, QStringLiteral("w.files\\f.htm"));
        r.title = QStringLiteral("notes\twith tab");
        r.format = 0;
        r.ext = QStringLiteral(".txt");
        r.content = QByteArrayLiteral("plain delta");
        m_text = m_f->addDoc(r);
        r.title = QStringLiteral("gamma picture");
        r.format = 6;
        r.ext = QStringLiteral(".png");
        // The picture keeps the text's content "plain delta" and its FROM, because only the title,
        // format and ext are changed for it.
        m_pic = m_f->addDoc(r);
        // Let the cli own the file from here on.
        m_f->dm().closeCabinet();
    }
    // Dropping the fixture deletes the cabinet, so the next init starts from a fresh copy of the
    // template.
    void cleanup() { m_f.reset(); }

    // Rows come out in id order: page, text, picture. The first tab-separated field is the id and
    // the second is the folder.
    void listsAFolderAsTextAndJson()
    {
        const Run text = cli({QStringLiteral("ls"), QStringLiteral("2")});
        QCOMPARE(text.status, 0);
        const QList<QByteArray> lines = text.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        const QList<QByteArray> first = lines.at(0).split('\t');
        QCOMPARE(first.value(0).toInt(), m_page);
        QCOMPARE(first.value(1), QByteArray("2"));
        QVERIFY(lines.at(0).contains("Weekly: report"));
        QCOMPARE(lines.at(1).split('\t').size(), first.size());   // the tab in a title is a blank

        const Run json = cli({QStringLiteral("--json"), QStringLiteral("ls"), QStringLiteral("2")});
        QCOMPARE(json.status, 0);
        const QJsonArray rows = QJsonDocument::fromJson(json.out).array();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Weekly: report"));
        // 11 is the byte length of "plain delta", the text document's content.
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("size")).toInt(), 11);

        // Folder 4 exists but holds nothing, so the output is empty. Folder 999 does not exist, so
        // the status is 1.
        QCOMPARE(cli({QStringLiteral("ls"), QStringLiteral("4")}).out, QByteArray());
        QCOMPARE(cli({QStringLiteral("ls"), QStringLiteral("999")}).status, 1);
    }

    // "read yes" and "read no" switch the state between 7 and 6. In the JSON the note appears as a
    // boolean, true once a note is set.
    void changesOneDocument()
    {
        QCOMPARE(cli({QStringLiteral("label"), QString::number(m_page), QStringLiteral("7")}).status, 0);
        QCOMPARE(value(QStringLiteral("SELECT FLabel FROM TDoc WHERE FDocID=?1"), m_page), 7);
        QCOMPARE(cli({QStringLiteral("read"), QString::number(m_page), QStringLiteral("yes")}).status, 0);
        QCOMPARE(value(QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"), m_page), 7);
        QCOMPARE(cli({QStringLiteral("read"), QString::number(m_page), QStringLiteral("no")}).status, 0);
        QCOMPARE(value(QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"), m_page), 6);
        QCOMPARE(cli({QStringLiteral("note"), QString::number(m_page), QStringLiteral(" seen it ")}).status, 0);
        const Run listed = cli({QStringLiteral("--json"), QStringLiteral("ls"), QStringLiteral("2")});
        QVERIFY(QJsonDocument::fromJson(listed.out).array().at(0).toObject().value(QStringLiteral("note")).toBool());
        QCOMPARE(cli({QStringLiteral("mv"), QString::number(m_text), QStringLiteral("4")}).status, 0);
        QCOMPARE(value(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"), m_text), 4);

        // cp prints only the new id. The new id is above m_pic because it comes from the same
        // generator. The copy gets its own TDep row, like the page's one link to its frame.
        const Run copy = cli({QStringLiteral("cp"), QString::number(m_page), QStringLiteral("1")});
        QCOMPARE(copy.status, 0);
        const int copied = copy.out.trimmed().toInt();
        QVERIFY(copied > m_pic);
        QCOMPARE(value(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"), copied), 1);
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=?1"), copied), 1);
    }

    // The first rm moves the page into folder 3 and reports "recycled". An rm on a document
    // already in folder 3 deletes the row and its TDep links. A third rm finds nothing and exits
    // with 1.
    void removesIntoTheRecycleBinThenForGood()
    {
        const Run first = cli({QStringLiteral("rm"), QString::number(m_page)});
        QCOMPARE(first.status, 0);
        QVERIFY(first.out.contains("recycled"));
        QCOMPARE(value(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"), m_page), 3);
        const Run second = cli({QStringLiteral("rm"), QString::number(m_page)});
        QVERIFY(second.out.contains("deleted"));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID=?1"), m_page), 0);
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=?1"), m_page), 0);
        QCOMPARE(cli({QStringLiteral("rm"), QString::number(m_page)}).status, 1);
    }

    void catWritesTheStoredBytes()
    {
        const Run r = cli({QStringLiteral("cat"), QString::number(m_page)});
        QCOMPARE(r.status, 0);
        // Compared byte for byte, so cat must add no newline and must not re-encode the non-ASCII
        // or control bytes.
        QCOMPARE(r.out, QByteArrayLiteral("<p>alpha \xe6\x96\xb0 beta</p>\n\x01\x02"));
    }

    void rendersIntoAFolder()
    {
        const QString dir = m_f->home().file(QStringLiteral("shown"));
        const Run r = cli({QStringLiteral("render"), QString::number(m_page), dir});
        QCOMPARE(r.status, 0);
        const QString path = QString::fromUtf8(r.out.trimmed());
        // The expected name is the title with ':' turned into '_', followed by "_<id>.htm". For id
        // 1 that gives "Weekly_ report_1.htm".
        QCOMPARE(path, dir + QStringLiteral("/Weekly_ report_%1.htm").arg(m_page));
        QVERIFY(QFile::exists(path));
        // The resource linked as "w.files\f.htm" must be written with '/' as a subfolder of the
        // target folder.
        QVERIFY(QFile::exists(dir + QStringLiteral("/w.files/f.htm")));
    }

    // An identifier no document can have is refused before any folder or file is made, even
    // when a cabinet from elsewhere holds a row by it.
    void renderRefusesBeforeWriting()
    {
        {
            // The block scope closes this extra connection before the cli runs. The data module
            // already closed the cabinet in init.
            Connection c;
            c.open(m_f->path());
            CabinetBuilder::insert(c, DocRecord{.id = -7, .folder = 2, .title = QStringLiteral("odd"), .format = 1,
                                                .content = "<p>odd</p>"});
            CabinetBuilder::insert(c, ResRecord{.id = 9999, .type = 1, .from = QStringLiteral("http://x/r.css"), .bytes = "res"});
            CabinetBuilder::link(c, -7, 9999, QStringLiteral("odd.files\\r.css"));
        }
        // -7 has a row, 0 does not, and 99999999999 does not fit a 32-bit int. All three must fail
        // the same way.
        for (const QString &id : {QStringLiteral("-7"), QStringLiteral("0"), QStringLiteral("99999999999")}) {
            const QString dir = m_f->home().file(QStringLiteral("never"));
            const Run r = cli({QStringLiteral("render"), id, dir});
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(QLatin1String("Not a document number")), qPrintable(r.err));
            QVERIFY(r.out.isEmpty());
            QVERIFY(!QFileInfo::exists(dir));
        }
    }

    void findsByNameAndContent()
    {
        // The name search ignores case. It matches only "gamma picture", since the page's title
        // lacks the word.
        const Run names = cli({QStringLiteral("find"), QStringLiteral("GAMMA")});
        QCOMPARE(names.status, 0);
        QCOMPARE(names.out.trimmed().split('\n').size(), 1);
        // The first field of the output is the id of the single matching row.
        QCOMPARE(names.out.split('\t').value(0).toInt(), m_pic);
        const Run content = cli({QStringLiteral("--json"), QStringLiteral("find"), QStringLiteral("--content"), QStringLiteral("gamma")});
        QCOMPARE(content.status, 0);
        const QJsonArray rows = QJsonDocument::fromJson(content.out).array();
        QCOMPARE(rows.size(), 1);   // the page, through its frame; the picture is not searched this way
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("id")).toInt(), m_page);
        const Run delta = cli({QStringLiteral("find"), QStringLiteral("--content"), QStringLiteral("DELTA")});
        // Only the first row's id is checked, although the picture carries the same "plain delta"
        // content.
        QCOMPARE(delta.out.split('\t').value(0).toInt(), m_text);
    }

    // Status 2 marks a command of the wrong shape: the wrong number of arguments, a word other
    // than yes or no, or find with no term. Status 1 marks a well-formed command whose value or
    // lookup fails, such as label 11 or an unknown document or folder.
    void refusesBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("ls too many") << QStringList{QStringLiteral("ls"), QStringLiteral("1"), QStringLiteral("2")} << 2;
        QTest::newRow("mv one arg") << QStringList{QStringLiteral("mv"), QStringLiteral("1")} << 2;
        QTest::newRow("mv no such folder") << QStringList{QStringLiteral("mv"), QStringLiteral("1"), QStringLiteral("777")} << 1;
        QTest::newRow("cp no such doc") << QStringList{QStringLiteral("cp"), QStringLiteral("777"), QStringLiteral("1")} << 1;
        QTest::newRow("label out of range") << QStringList{QStringLiteral("label"), QStringLiteral("1"), QStringLiteral("11")} << 1;
        QTest::newRow("label not a number") << QStringList{QStringLiteral("label"), QStringLiteral("x"), QStringLiteral("1")} << 1;
        QTest::newRow("read maybe") << QStringList{QStringLiteral("read"), QStringLiteral("1"), QStringLiteral("maybe")} << 2;
        QTest::newRow("note no such doc") << QStringList{QStringLiteral("note"), QStringLiteral("777"), QStringLiteral("x")} << 1;
        QTest::newRow("cat no such doc") << QStringList{QStringLiteral("cat"), QStringLiteral("777")} << 1;
        QTest::newRow("render no such doc") << QStringList{QStringLiteral("render"), QStringLiteral("777"), QStringLiteral("/tmp")} << 1;
        QTest::newRow("find nothing") << QStringList{QStringLiteral("find")} << 2;
    }
    // Whatever the status, each refusal must also write a message to stderr.
    void refusesBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        const Run r = cli(args);
        QCOMPARE(r.status, status);
        QVERIFY(!r.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliDocs)
#include "tst_cli_docs.moc"
