// The text page's view of stored documents (character sets in and out, the one writer of edits)
// and the lookup a browser's requests for a document's resources go through.
#include "DocFixture.h"
#include "core/Error.h"
#include "store/DocServing.h"
#include "store/DocText.h"

#include <QStringEncoder>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

// GB18030 covers GBK and GB2312, so these bytes stand for pages declared with either name.
QByteArray gbk(const QString &text)
{
    return QStringEncoder("GB18030").encode(text);
}

const QString kChinese = QStringLiteral("中文网页");

// The raw stored bytes, or an empty array when no row has that id.
QByteArray content(Connection &db, int docId)
{
    Statement st(db, QStringLiteral("SELECT FContent FROM TDoc WHERE FDocID=?1"));
    st.bind(1, docId);
    return st.step() ? st.blobValue(0) : QByteArray();
}

// Only content, format and title are set. Every other field keeps its DocRow default, such as
// folder 1.
DocRow row(const QByteArray &bytes, int format = 1, const QString &title = QStringLiteral("doc"))
{
    DocRow r;
    r.content = bytes;
    r.format = format;
    r.title = title;
    return r;
}

} // namespace

class TestDocText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Charset names are given as detectCharset reports them, so gb2312 and undeclared GBK bytes
    // both come out as GB18030. A byte order mark outranks a meta tag. A meta tag counts only for
    // format 1, never for format 0 plain text. An unknown name falls back to UTF-8.
    void charsets_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("charset");
        const QByteArray gbPage = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                                  "</head><body>" + gbk(kChinese) + "</body></html>";
        QTest::newRow("declared gb2312") << gbPage << 1 << QByteArray("GB18030");
        QTest::newRow("html5 meta utf-8") << QByteArray("<meta charset='UTF-8'>\xe4\xb8\xad") << 1 << QByteArray("UTF-8");
        QTest::newRow("undeclared GBK bytes") << gbk(kChinese) << 0 << QByteArray("GB18030");
        QTest::newRow("undeclared UTF-8") << kChinese.toUtf8() << 0 << QByteArray("UTF-8");
        QTest::newRow("byte order mark wins") << QByteArray("\xEF\xBB\xBF<meta charset=gbk>x") << 1 << QByteArray("UTF-8");
        QTest::newRow("meta ignored in plain text") << QByteArray("<meta charset=gbk>") << 0 << QByteArray("UTF-8");
        QTest::newRow("unknown set falls back") << QByteArray("<meta charset=no-such-set>") << 1 << QByteArray("UTF-8");
    }
    // Each row runs through detection and then a decode-encode round trip on the same stored
    // bytes.
    void charsets()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, format);
        QFETCH(QByteArray, charset);
        QCOMPARE(DocText::detectCharset(stored, format), charset);
        // Unchanged text goes back to exactly the stored bytes.
        QCOMPARE(DocText::encode(DocText::decode(stored, format), stored, format), stored);
    }

    // The meta goes right after an opening head tag (in any case, even with attributes), after a
    // doctype, or at the start of a bare fragment. The page is left as it is when it declares its
    // own charset or has a byte order mark. It is also left alone when it is not HTML (CSS), when
    // the charset is unknown, or when detection without the header already reads the bytes the
    // same way.
    void sentCharset_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray big5("\xa4\xa4\xa4\xe5");
        QTest::newRow("after the head") << "<html><HEAD lang=zh><p>" + big5 << QByteArray("text/html; charset=\"big5\"")
                                        << "<html><HEAD lang=zh><meta charset=\"big5\"><p>" + big5;
        QTest::newRow("after the doctype") << "<!doctype html><p>" + big5 << QByteArray("text/html;charset=big5")
                                           << "<!doctype html><meta charset=\"big5\"><p>" + big5;
        QTest::newRow("bare fragment") << "<p>" + big5 << QByteArray("application/xhtml+xml; charset=big5")
                                       << "<meta charset=\"big5\"><p>" + big5;
        QTest::newRow("declared by the page") << "<meta http-equiv=Content-Type content=\"text/html; charset=gbk\"><p>" + big5
                                              << QByteArray("text/html; charset=big5")
                                              << "<meta http-equiv=Content-Type content=\"text/html; charset=gbk\"><p>" + big5;
        QTest::newRow("reads the same") << QByteArray("<p>\xd6\xd0") << QByteArray("text/html; charset=GB2312")
                                        << QByteArray("<p>\xd6\xd0");
        QTest::newRow("byte order mark") << "\xef\xbb\xbf<p>" + big5 << QByteArray("text/html; charset=big5")
                                         << "\xef\xbb\xbf<p>" + big5;
        QTest::newRow("a style sheet") << QByteArray("p{}") << QByteArray("text/css; charset=big5") << QByteArray("p{}");
        QTest::newRow("unknown set") << QByteArray("<p>\xff") << QByteArray("text/html; charset=no-such-set")
                                     << QByteArray("<p>\xff");
    }

    // A page gets the set its HTTP header names only where it would read otherwise without it.
    void sentCharset()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, stored);
        QCOMPARE(DocText::declareSentCharset(page, contentType), stored);
    }

    // A character that ISO-8859-1 cannot hold makes encode rewrite the declaration to utf-8 and
    // write UTF-8, so detection afterwards agrees.
    void textThatNoLongerFitsBecomesUtf8()
    {
        const QByteArray latin = "<html><head><meta charset=\"iso-8859-1\"><title>t</title></head><body>caf\xe9</body></html>";
        const QString edited = DocText::decode(latin, 1).replace(QStringLiteral("caf\u00e9"), kChinese);
        const QByteArray out = DocText::encode(edited, latin, 1);
        QVERIFY(out.contains("<meta charset=\"utf-8\">"));
        QVERIFY(out.contains(kChinese.toUtf8()));
        QCOMPARE(DocText::detectCharset(out, 1), QByteArray("UTF-8"));

        // Text whose declaration was deleted gets one in its head.
        const QByteArray added = DocText::encode(QStringLiteral("<html><head></head><body>") + kChinese + QStringLiteral("</body></html>"), latin, 1);
        QVERIFY(added.startsWith("<html><head><meta charset=\"utf-8\"></head>"));
    }

    // Unchanged text returns false and writes nothing. Changed text keeps the page's own gb2312
    // encoding and declaration, because the doubled text still fits. The second document has
    // identical bytes, which proves the write goes only to the given id.
    void saveTextWritesOnlyChangedTextIntoThatDocument()
    {
        DocFixture f;
        const QByteArray page = "<html><head><meta charset=gb2312></head><body>" + gbk(kChinese) + "</body></html>";
        const int edited = f.addDoc(row(page));
        const int other = f.addDoc(row(page));
        const QString text = DocText::decode(page, 1);
        QVERIFY(!DocText::saveText(f.db(), edited, text));
        QCOMPARE(content(f.db(), edited), page);

        QVERIFY(DocText::saveText(f.db(), edited, QString(text).replace(kChinese, kChinese + kChinese)));
        QCOMPARE(content(f.db(), edited), "<html><head><meta charset=gb2312></head><body>" + gbk(kChinese + kChinese) + "</body></html>");
        QCOMPARE(content(f.db(), other), page);

        // Format 2 content starts with a MIME header. saveText throws Error for it and leaves the
        // bytes untouched, and it also throws for an id with no row.
        const int mht = f.addDoc(row("MIME-Version: 1.0", 2));
        QVERIFY_THROWS_EXCEPTION(Error, DocText::saveText(f.db(), mht, QStringLiteral("x")));
        QCOMPARE(content(f.db(), mht), QByteArray("MIME-Version: 1.0"));
        QVERIFY_THROWS_EXCEPTION(Error, DocText::saveText(f.db(), 999999, QStringLiteral("x")));
    }

    // Keys turn '\' into '/' and lowercase only ASCII letters. They drop "." parts, empty parts
    // and a leading slash. A name that climbs above its root gives a null string.
    void resourceKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("windows separators") << QStringLiteral("temp.files\\Logo.GIF") << QStringLiteral("temp.files/logo.gif");
        QTest::newRow("dot parts and leading slash") << QStringLiteral("/./temp.files//a.png") << QStringLiteral("temp.files/a.png");
        QTest::newRow("climbing out") << QStringLiteral("temp.files/../../etc/passwd") << QString();
        QTest::newRow("non-ASCII case kept") << QStringLiteral("图片/Ä.png") << QStringLiteral("图片/Ä.png");
    }
    void resourceKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(DocServing::resourceKey(name), key);
    }

    // Both documents link different resources under the same name. The index for b must hold only
    // b's entry, under the normalized key.
    void resourcesBelongToTheirDocument()
    {
        DocFixture f;
        const int a = f.addDoc(row("<html></html>", 1, QStringLiteral("a")));
        const int b = f.addDoc(row("<html></html>", 1, QStringLiteral("b")));
        const int logoA = f.addRes("A-LOGO");
        const int logoB = f.addRes("B-LOGO");
        f.link(a, logoA, QStringLiteral("temp.files\\logo.gif"));
        f.link(b, logoB, QStringLiteral("temp.files\\logo.gif"));
        const QHash<QString, int> index = DocServing::resourceIndex(f.db(), b);
        QCOMPARE(index.size(), 1);
        QCOMPARE(DocServing::resourceBytes(f.db(), index.value(QStringLiteral("temp.files/logo.gif"))), QByteArray("B-LOGO"));

        DocServing::TServedDoc doc;
        QVERIFY(DocServing::readDocument(f.db(), a, &doc));
        // The served file name is the title followed by "_<id>.htm". readDocument returns false
        // for an id with no row.
        QCOMPARE(doc.fileName, QStringLiteral("a_%1.htm").arg(a));
        QVERIFY(!DocServing::readDocument(f.db(), 999999, &doc));
        // Format 1 gets the charset appended to text/html. Format 6 takes its type from the file
        // extension alone.
        QCOMPARE(DocServing::mimeType(doc.fileName, 1, "GB18030"), QByteArray("text/html; charset=GB18030"));
        QCOMPARE(DocServing::mimeType(QStringLiteral("x.png"), 6), QByteArray("image/png"));
    }
};

QTEST_GUILESS_MAIN(TestDocText)
#include "tst_doc_text.moc"
