// The document functions on a real cabinet: list rows, read marks, labels, moves, copies with
// their links, the clipboard record, and deletion into and out of the recycle bin.
#include "DocFixture.h"
#include "core/Error.h"
#include "core/Language.h"
#include "store/DocClipboard.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

class TestDocs : public QObject
{
    Q_OBJECT

    static void selectAll(TDocListModel &list)
    {
        for (int i = 0; i < list.count(); ++i)
            list.select(i);
    }

private Q_SLOTS:
    void fillMapsEveryFieldFromTheRow()
    {
        DocFixture f;
        DocRow r;
        r.dirId = 2;
        r.title = QStringLiteral("新闻 one");
        r.format = 3;
        r.content = QByteArray(12800, 'x');
        r.note = QStringLiteral("  \t ");
        r.author = QStringLiteral("me");
        r.from = QStringLiteral("http://a/");
        r.state = 7;
        r.label = 4;
        const int a = f.addDoc(r);
        r.note = QStringLiteral(" seen ");
        r.state = 6;
        r.content.clear();
        const int b = f.addDoc(r);
        f.addDoc(DocRow{});   // folder 1: not listed

        TDocListModel list;
        list.append(TDocItemData{});   // filling empties the list first
        DocFunctions::fillList(f.db(), QStringLiteral("WHERE FDirID=?1 ORDER BY FDocID"), {2}, list);
        QCOMPARE(list.count(), 2);
        const TDocItemData &d = list.item(0);
        QCOMPARE(d.docId, a);
        QCOMPARE(d.dirId, 2);
        QCOMPARE(d.format, 3);
        QCOMPARE(d.state, 7);
        QVERIFY(d.read);
        QVERIFY(!d.hasNote);   // blanks only
        QCOMPARE(d.label, 4);
        QCOMPARE(d.size, qint64(12800));
        QCOMPARE(d.created, 45000.5);
        QCOMPARE(d.author, QStringLiteral("me"));
        QCOMPARE(d.source, QStringLiteral("http://a/"));
        QCOMPARE(d.title, QStringLiteral("新闻 one"));
        QCOMPARE(list.item(1).docId, b);
        QVERIFY(list.item(1).hasNote);
        QVERIFY(!list.item(1).read);
        QCOMPARE(list.item(1).size, qint64(0));
        // Unknown codes show the plain-text type name; the size column is in kilobytes.
        QCOMPARE(list.data(list.index(0, TDocListModel::ColFormat)).toString(), lang("DocFormatTextText"));
        QCOMPARE(list.data(list.index(0, TDocListModel::ColSize)).toString(), QStringLiteral("12.50K"));

        DocFunctions::appendRows(f.db(), QStringLiteral("WHERE FDirID=?1"), {1}, list);
        QCOMPARE(list.count(), 3);
    }

    void formatNames()
    {
        QCOMPARE(DocFunctions::formatName(1), lang("DocFormatTextHtml"));
        QCOMPARE(DocFunctions::formatName(2), lang("DocFormatTextMhtml"));
        QCOMPARE(DocFunctions::formatName(6), lang("DocFormatTextImg"));
        for (int code : {0, 3, 4, 5, 7, -1})
            QCOMPARE(DocFunctions::formatName(code), lang("DocFormatTextText"));
    }

    void fillFromIdsKeepsOrderAndSkipsStrangers()
    {
        DocFixture f;
        const int a = f.addDoc(DocRow{});
        const int b = f.addDoc(DocRow{});
        TDocListModel list;
        DocFunctions::fillListFromIds(f.db(), list, {QString::number(b), QStringLiteral("x"), QStringLiteral("999"), QString::number(a)});
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.item(0).docId, b);
        QCOMPARE(list.item(1).docId, a);
    }

    void markReadWritesOnlyChangedRowsAndKeepsOtherBits()
    {
        DocFixture f;
        DocRow r;
        const QList<int> states{6, 7, 0x1e};
        for (int s : states) {
            r.state = s;
            f.addDoc(r);
        }
        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        selectAll(list);
        QCOMPARE(DocFunctions::markRead(f.db(), list, true), 2);
        const QList<int> read{7, 7, 0x1f};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list.item(i).state, read[i]);
            QVERIFY(list.item(i).read);
            QCOMPARE(f.count(QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"), list.item(i).docId), read[i]);
        }
        QCOMPARE(DocFunctions::markRead(f.db(), list, false), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.count(QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"), list.item(i).docId), read[i] & ~1);
    }

    void labelAppliesToSelectedRowsOnly()
    {
        DocFixture f;
        f.addDoc(DocRow{});
        f.addDoc(DocRow{});
        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        list.select(1);
        DocFunctions::setLabel(f.db(), list, 9);
        QCOMPARE(list.item(1).label, 9);
        QCOMPARE(list.item(0).label, 0);
        QCOMPARE(f.count(QStringLiteral("SELECT FLabel FROM TDoc WHERE FDocID=?1"), list.item(1).docId), 9);
        QCOMPARE(f.count(QStringLiteral("SELECT FLabel FROM TDoc WHERE FDocID=?1"), list.item(0).docId), 0);
    }

    void deleteMovesToRecycleBinThenDeletesForGood()
    {
        DocFixture f;
        const int inside = f.addFolder(3, QStringLiteral("old"));
        const int below = f.addFolder(inside, QStringLiteral("older"));
        DocRow r;
        r.dirId = 2;
        const int kept = f.addDoc(r);
        r.dirId = below;
        const int gone = f.addDoc(r);
        const int res = f.addRes("png");
        f.link(kept, res, QStringLiteral("a.files\\p.png"));
        f.link(gone, res, QStringLiteral("b.files\\p.png"));

        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        DocFunctions::deleteDocument(f.db(), list, 1);   // deep inside the recycle bin
        DocFunctions::deleteDocument(f.db(), list, 0);   // outside: moved in
        QVERIFY(list.isEmpty());
        QCOMPARE(f.count(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"), kept), 3);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=?1"), kept), 1);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID=?1"), gone), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=?1"), gone), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TRes WHERE FResID=?1"), res), 1);

        QVERIFY(DocFunctions::docInRecycleBin(f.db(), kept));
        QVERIFY(DocFunctions::deleteDocumentById(f.db(), kept));
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID=?1"), kept), 0);
        QVERIFY(!DocFunctions::docInRecycleBin(f.db(), kept));   // no such document
    }

    void moveSelectedRemovesMovedRows()
    {
        DocFixture f;
        DocRow r;
        f.addDoc(r);
        r.dirId = 2;
        f.addDoc(r);
        r.dirId = 1;
        f.addDoc(r);
        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        const int stays = list.item(1).docId;
        list.select(2);
        list.select(1);   // already in folder 2
        list.select(0);
        QCOMPARE(DocFunctions::moveSelected(f.db(), list, 2), 3);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.item(0).docId, stays);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID=?1"), 2), 3);
    }

    void copyKeepsEveryColumnAndLinksWithNewIdentifier()
    {
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("src");
        r.content = QByteArray("a\0b", 3);
        r.note = QStringLiteral("n");
        r.keyword = QStringLiteral("k1\nk2");
        r.state = 7;
        r.label = 3;
        const int src = f.addDoc(r);
        const int pic = f.addRes("gif");
        const int frame = f.addRes("<html>", 0);
        f.link(src, pic, QStringLiteral("src.files\\a.gif"));
        f.link(src, frame, QStringLiteral("src.files\\f.htm"));
        const int resources = f.count(QStringLiteral("SELECT count(*) FROM TRes WHERE ?1=?1"), 0);

        const int copy = DocFunctions::copyDocument(f.db(), src, 2);
        QVERIFY(copy > src);
        QCOMPARE(DocFunctions::copyDocument(f.db(), 4242, 2), 0);   // gone: nothing happens
        const QString columns = QStringLiteral("FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, FModifyTime, "
                                               "FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil");
        Statement a(f.db(), QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(columns));
        Statement b(f.db(), QStringLiteral("SELECT %1, FDirID FROM TDoc WHERE FDocID=?1").arg(columns));
        a.bind(1, src);
        b.bind(1, copy);
        QVERIFY(a.step() && b.step());
        for (int c = 0; c < a.columnCount(); ++c)
            QCOMPARE(b.value(c), a.value(c));
        QCOMPARE(b.intValue(a.columnCount()), 2);

        Statement links(f.db(), QStringLiteral("SELECT FResID, FResName FROM TDep WHERE FDocID=?1 ORDER BY FID"));
        links.bind(1, copy);
        QVERIFY(links.step());
        QCOMPARE(links.intValue(0), pic);
        QCOMPARE(links.textValue(1), QStringLiteral("src.files\\a.gif"));
        QVERIFY(links.step());
        QCOMPARE(links.intValue(0), frame);
        QVERIFY(!links.step());
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TRes WHERE ?1=?1"), 0), resources);
    }

    void copySelectedLeavesTheListAlone()
    {
        DocFixture f;
        f.addDoc(DocRow{});
        f.addDoc(DocRow{});
        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        selectAll(list);
        QCOMPARE(DocFunctions::copySelected(f.db(), list, 4), 2);
        QCOMPARE(list.count(), 2);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID=?1"), 4), 2);
    }

    void clipboardRecordRoundTripsAndRefusesStrangers()
    {
        TKS_CB_DOC rec;
        rec.cabinetPath = QStringLiteral("/home/u/资料.cbt");
        rec.docIds = {5, -1, 2147483647, 3};
        const auto back = TKS_CB_DOC::fromBytes(rec.toBytes());
        QVERIFY(back);
        QCOMPARE(back->cabinetPath, rec.cabinetPath);
        QCOMPARE(back->docIds, rec.docIds);
        const QByteArray good = rec.toBytes();
        QVERIFY(!TKS_CB_DOC::fromBytes(QByteArray()));
        QVERIFY(!TKS_CB_DOC::fromBytes(QByteArrayLiteral("text/plain junk")));
        QVERIFY(!TKS_CB_DOC::fromBytes(good.left(good.size() - 2)));
        QVERIFY(!TKS_CB_DOC::fromBytes(good + 'x'));
        QByteArray huge = good;
        huge[huge.size() - 4 * 4 - 1] = '\x7f';   // count byte claims far more identifiers than follow
        QVERIFY(!TKS_CB_DOC::fromBytes(huge));
    }

    void pasteCopiesInClipboardOrderWithLinks()
    {
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("one");
        const int one = f.addDoc(r);
        r.title = QStringLiteral("two");
        r.note = QStringLiteral("n");
        const int two = f.addDoc(r);
        const int pic = f.addRes("gif");
        f.link(one, pic, QStringLiteral("one.files\\p.gif"));
        f.link(two, pic, QStringLiteral("two.files\\p.gif"));

        TDocListModel source;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, source);
        source.select(1);
        source.select(0);
        const QByteArray payload = DocFunctions::copyToClipboard(f.db(), source);
        QCOMPARE(TKS_CB_DOC::fromBytes(payload)->docIds, (QList<qint32>{two, one}));

        const int folder = f.addFolder(2, QStringLiteral("dest"));
        TDocListModel target;
        QCOMPARE(DocFunctions::pasteFromClipboard(f.db(), target, folder, payload), 2);
        QCOMPARE(target.count(), 2);
        QCOMPARE(target.item(0).title, QStringLiteral("two"));
        QVERIFY(target.item(0).hasNote);
        QCOMPARE(target.item(1).title, QStringLiteral("one"));
        for (int i = 0; i < 2; ++i) {
            const int id = target.item(i).docId;
            QVERIFY(id != one && id != two);
            QCOMPARE(target.item(i).dirId, folder);
            QCOMPARE(f.count(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"), id), folder);
            QCOMPARE(f.count(QStringLiteral("SELECT FResID FROM TDep WHERE FDocID=?1"), id), pic);
        }
        // Not ours: nothing happens.
        QCOMPARE(DocFunctions::pasteFromClipboard(f.db(), target, folder, QByteArrayLiteral("junk")), 0);
        QCOMPARE(target.count(), 2);
    }

    void pasteFromAnotherCabinetIsRefused()
    {
        DocFixture f;
        const int one = f.addDoc(DocRow{});
        TKS_CB_DOC rec;
        rec.cabinetPath = f.path() + QStringLiteral(".other");
        rec.docIds = {one};
        TDocListModel list;
        try {
            DocFunctions::pasteFromClipboard(f.db(), list, 2, rec.toBytes());
            QFAIL("pasted from another cabinet");
        } catch (const Error &e) {
            QCOMPARE(e.message(), lang("ErrMsg_9"));
        }
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID=?1"), 2), 0);
        QVERIFY(list.isEmpty());
    }

    void newDocumentIsAnEmptyUnreadHtmlPage()
    {
        DocFixture f;
        TDocListModel list;
        DocFunctions::fillList(f.db(), QString(), {}, list);
        const int row = DocFunctions::newDocument(f.db(), list, 2);
        QCOMPARE(row, 0);
        QVERIFY(list.isSelected(row));
        QCOMPARE(list.focusRow(), row);
        const TDocItemData d = list.item(row);
        QVERIFY(d.title.startsWith(lang("DocNameDefault") + QLatin1Char(' ')));
        QCOMPARE(d.state, 6);
        QCOMPARE(d.format, 1);
        TDocListModel again;
        DocFunctions::fillList(f.db(), QStringLiteral("WHERE FDirID=?1"), {2}, again);
        QCOMPARE(again.count(), 1);
        QCOMPARE(again.item(0).docId, d.docId);
        QCOMPARE(again.item(0).title, d.title);
        QCOMPARE(again.item(0).size, d.size);
        Statement st(f.db(), QStringLiteral("SELECT FContent, FDocExt FROM TDoc WHERE FDocID=?1"));
        st.bind(1, d.docId);
        QVERIFY(st.step());
        QCOMPARE(st.blobValue(0), QByteArrayLiteral("<HTML><BODY></BODY></HTML>"));
        QCOMPARE(st.textValue(1), QStringLiteral(".htm"));
    }

    void selectionKeepsItsOrderAcrossRemovals()
    {
        TDocListModel list;
        for (int i = 1; i <= 5; ++i) {
            TDocItemData d;
            d.docId = i;
            list.append(d);
        }
        list.select(3);
        list.select(0);
        list.select(4);
        list.setFocusRow(4);
        list.removeRow(0);
        QCOMPARE(list.selectedRows(), (QList<int>{2, 3}));
        QCOMPARE(list.focusRow(), 3);
        QCOMPARE(list.item(list.selectedRows().first()).docId, 4);
    }
};

QTEST_GUILESS_MAIN(TestDocs)
#include "tst_docs.moc"
