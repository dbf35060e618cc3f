// The document functions on a real cabinet: list rows, read marks, labels, moves, copies with
// their links, the clipboard record, and deletion into and out of the recycle bin.
#include "DocFixture.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "store/DocClipboard.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

// Each private slot runs as one QtTest case. Most build a fresh DocFixture cabinet, so no case
// sees another's rows. Several cases check the stored table with raw SQL as well as through the
// list model, so a model that only kept its own copy of a value would not pass.
class TestDocs : public QObject
{
    Q_OBJECT

    static QList<int> ids(const TDocListModel &list)
    {
        // Gathers the document id of each row in list order, so a comparison checks the order as
        // well as the members; an empty model gives an empty list.
        QList<int> out;
        for (int i = 0; i < list.count(); ++i)
            out.append(list.docIdAt(i));
        return out;
    }

private Q_SLOTS:
    // Two rows in folder 2 differ in note, read state and content size. A third row lands in
    // folder 1 and must be left out, which shows the WHERE text and its bound ?1 value are both
    // used.
    void fillMapsEveryFieldFromTheRow()
    {
        DocFixture f;
        DocRow r;
        r.dirId = 2;
        r.title = QStringLiteral("新闻 one");
        r.format = 3;
        // 12800 bytes is 12.5 times 1024, which the size column shows below as "12.50K".
        r.content = QByteArray(12800, 'x');
        // A note of only spaces and a tab must read as having no note.
        r.note = QStringLiteral("  \t ");
        r.author = QStringLiteral("me");
        r.from = QStringLiteral("http://a/");
        // State 7 has bit 0 set and lists as read; the second row's state 6 has it clear and lists
        // as unread.
        r.state = 7;
        r.label = 4;
        const int a = f.addDoc(r);
        r.note = QStringLiteral(" seen ");
        r.state = 6;
        // The second row has empty content, so its listed size must be zero.
        r.content.clear();
        const int b = f.addDoc(r);
        f.addDoc(DocRow{});   // folder 1: not listed

        TDocListModel list;
        // A leftover row goes in first: the count of 2 after fillList shows that filling drops it.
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
        // 12800 / 1024 = 12.5, shown with two decimals and a K suffix.
        QCOMPARE(list.data(list.index(0, TDocListModel::ColSize)).toString(), QStringLiteral("12.50K"));

        // appendRows adds to the two rows already there instead of clearing them, so the folder-1
        // row makes three.
        DocFunctions::appendRows(f.db(), QStringLiteral("WHERE FDirID=?1"), {1}, list);
        QCOMPARE(list.count(), 3);
    }

    // Only codes 1, 2 and 6 have names of their own. Every other code tried, including 0 and a
    // negative one, gets the plain-text name.
    void formatNames()
    {
        QCOMPARE(DocFunctions::formatName(1), lang("DocFormatTextHtml"));
        QCOMPARE(DocFunctions::formatName(2), lang("DocFormatTextMhtml"));
        QCOMPARE(DocFunctions::formatName(6), lang("DocFormatTextImg"));
        for (int code : {0, 3, 4, 5, 7, -1})
            QCOMPARE(DocFunctions::formatName(code), lang("DocFormatTextText"));
    }

    // Ids arrive as strings. "x" does not parse and 999 names no row, so both are dropped. The two
    // found keep the order given, b before a, not the table's order.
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
        // The three states cover bit 0 clear, bit 0 already set, and bit 0 clear with other bits
        // set. 0x1e has bits 1 to 4 set, so marking it read must give 0x1f, keeping those bits.
        const QList<int> states{6, 7, 0x1e};
        for (int s : states) {
            r.state = s;
            f.addDoc(r);
        }
        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        // Only 6 and 0x1e change, because 7 is already read and 4242 names no document, so 2 of
        // the four ids count.
        QCOMPARE(DocFunctions::markDocsRead(f.db(), ids(list) << 4242, true), 2);
        // Reloads the listed rows from the table, so the model checks below see what was stored.
        DocFunctions::refreshRows(f.db(), list, ids(list));
        const QList<int> read{7, 7, 0x1f};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list.item(i).state, read[i]);
            QVERIFY(list.item(i).read);
            QCOMPARE(f.count(QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"), list.item(i).docId), read[i]);
        }
        // All three are read now, so clearing changes each of them. read[i] & ~1 removes only bit
        // 0; for example 0x1f becomes 0x1e.
        QCOMPARE(DocFunctions::markDocsRead(f.db(), ids(list), false), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.count(QStringLiteral("SELECT FState FROM TDoc WHERE FDocID=?1"), list.item(i).docId), read[i] & ~1);
    }

    void labelAppliesToTheGivenDocumentsOnly()
    {
        DocFixture f;
        f.addDoc(DocRow{});
        f.addDoc(DocRow{});
        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        // 4242 names no document, so the count is 1 and only the second row gets label 9.
        QCOMPARE(DocFunctions::setDocsLabel(f.db(), {list.docIdAt(1), 4242}, 9), 1);
        DocFunctions::refreshRows(f.db(), list, ids(list));
        QCOMPARE(list.item(1).label, 9);
        QCOMPARE(list.item(0).label, 0);
        QCOMPARE(f.count(QStringLiteral("SELECT FLabel FROM TDoc WHERE FDocID=?1"), list.item(1).docId), 9);
        QCOMPARE(f.count(QStringLiteral("SELECT FLabel FROM TDoc WHERE FDocID=?1"), list.item(0).docId), 0);
    }

    void deleteMovesToRecycleBinThenDeletesForGood()
    {
        DocFixture f;
        // The delete checks below show folder 3 is the recycle bin. "old" sits inside it and
        // "older" inside that, two levels down.
        const int inside = f.addFolder(3, QStringLiteral("old"));
        const int below = f.addFolder(inside, QStringLiteral("older"));
        DocRow r;
        r.dirId = 2;
        const int kept = f.addDoc(r);
        r.dirId = below;
        // gone sits in a folder nested inside the bin, so deleting it must remove it outright
        // instead of moving it.
        const int gone = f.addDoc(r);
        const int res = f.addRes("png");
        // Both documents link the same resource, so removing one link must leave the resource row
        // in place.
        f.link(kept, res, QStringLiteral("a.files\\p.png"));
        f.link(gone, res, QStringLiteral("b.files\\p.png"));

        // One deep inside the recycle bin, one outside (moved in), one that is gone.
        QCOMPARE(DocFunctions::deleteDocuments(f.db(), {gone, kept, 4242}), 2);
        // kept was only moved: its folder is now 3 and its link row is still there.
        QCOMPARE(f.count(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"), kept), 3);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=?1"), kept), 1);
        // gone has lost its row and its links, yet the shared resource remains because kept still
        // links to it.
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID=?1"), gone), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID=?1"), gone), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TRes WHERE FResID=?1"), res), 1);

        // A second delete of a document already in the bin removes its row entirely.
        QVERIFY(DocFunctions::docInRecycleBin(f.db(), kept));
        QCOMPARE(DocFunctions::deleteDocuments(f.db(), {kept}), 1);
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID=?1"), kept), 0);
        QVERIFY(!DocFunctions::docInRecycleBin(f.db(), kept));   // no such document
    }

    void moveSkipsDocumentsAlreadyThere()
    {
        DocFixture f;
        DocRow r;
        // The first and third rows stay outside folder 2; only the second is placed in it.
        f.addDoc(r);
        r.dirId = 2;
        f.addDoc(r);
        r.dirId = 1;
        f.addDoc(r);
        TDocListModel list;
        DocFunctions::fillList(f.db(), QStringLiteral("ORDER BY FDocID"), {}, list);
        // The middle one is already in folder 2.
        QCOMPARE(DocFunctions::moveDocuments(f.db(), {list.docIdAt(2), list.docIdAt(1), list.docIdAt(0), 4242}, 2), 2);
        // The two moved rows plus the one already there make three; 4242 moves nothing and is not
        // counted.
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID=?1"), 2), 3);
    }

    void copyKeepsEveryColumnAndLinksWithNewIdentifier()
    {
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("src");
        // Content with an embedded NUL checks that the blob is copied byte for byte, not cut as
        // text.
        r.content = QByteArray("a\0b", 3);
        r.note = QStringLiteral("n");
        r.keyword = QStringLiteral("k1\nk2");
        r.state = 7;
        r.label = 3;
        const int src = f.addDoc(r);
        const int pic = f.addRes("gif");
        // A second resource, so the copy's links can be checked in order.
        const int frame = f.addRes("<html>", 0);
        f.link(src, pic, QStringLiteral("src.files\\a.gif"));
        f.link(src, frame, QStringLiteral("src.files\\f.htm"));
        // The ?1=?1 condition only gives the count helper a parameter to bind. It counts every
        // resource, so the check at the end can show the copy added none.
        const int resources = f.count(QStringLiteral("SELECT count(*) FROM TRes WHERE ?1=?1"), 0);

        // 4242 names no document, so only one copy comes back.
        const QList<int> copies = DocFunctions::copyDocuments(f.db(), {4242, src}, 2);   // gone: skipped
        QCOMPARE(copies.size(), 1);
        const int copy = copies.first();
        QVERIFY(copy > src);
        // Every column but the id and the folder must match; the copy gets a new id and lives in
        // folder 2.
        const QString columns = QStringLiteral("FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, FModifyTime, "
                                               "FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil");
        Statement a(f.db(), QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(columns));
        // b reads FDirID as one extra, last column, at index a.columnCount().
        Statement b(f.db(), QStringLiteral("SELECT %1, FDirID FROM TDoc WHERE FDocID=?1").arg(columns));
        a.bind(1, src);
        b.bind(1, copy);
        QVERIFY(a.step() && b.step());
        for (int c = 0; c < a.columnCount(); ++c)
            QCOMPARE(b.value(c), a.value(c));
        // That index is one past the shared columns, so this reads the copy's folder.
        QCOMPARE(b.intValue(a.columnCount()), 2);

        // Ordered by FID, the copy's links must come in the order the source's were made: picture,
        // then frame.
        Statement links(f.db(), QStringLiteral("SELECT FResID, FResName FROM TDep WHERE FDocID=?1 ORDER BY FID"));
        links.bind(1, copy);
        QVERIFY(links.step());
        QCOMPARE(links.intValue(0), pic);
        QCOMPARE(links.textValue(1), QStringLiteral("src.files\\a.gif"));
        QVERIFY(links.step());
        QCOMPARE(links.intValue(0), frame);
        QVERIFY(!links.step());
        // The resource count is unchanged, so the copy links the existing resources instead of
        // duplicating them.
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TRes WHERE ?1=?1"), 0), resources);
    }

    void clipboardRecordRoundTripsAndRefusesStrangers()
    {
        TKS_CB_DOC rec;
        rec.cabinetPath = QStringLiteral("/home/u/资料.cbt");
        // The ids include -1 and the largest 32-bit value, so any signed 32-bit id must come back
        // unchanged.
        rec.docIds = {5, -1, 2147483647, 3};
        const auto back = TKS_CB_DOC::fromBytes(rec.toBytes());
        QVERIFY(back);
        QCOMPARE(back->cabinetPath, rec.cabinetPath);
        QCOMPARE(back->docIds, rec.docIds);
        const QByteArray good = rec.toBytes();
        // Empty bytes, foreign text, a record cut by two bytes and one with an extra byte added
        // are each refused.
        QVERIFY(!TKS_CB_DOC::fromBytes(QByteArray()));
        QVERIFY(!TKS_CB_DOC::fromBytes(QByteArrayLiteral("text/plain junk")));
        QVERIFY(!TKS_CB_DOC::fromBytes(good.left(good.size() - 2)));
        QVERIFY(!TKS_CB_DOC::fromBytes(good + 'x'));
        QByteArray huge = good;
        // The record ends with four ids of four bytes each, so size minus 17 is the last byte
        // before them.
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

        // The payload keeps the order given, two before one, instead of sorting.
        const QByteArray payload = DocFunctions::clipboardPayload(f.db(), {two, one});
        QCOMPARE(TKS_CB_DOC::fromBytes(payload)->docIds, (QList<qint32>{two, one}));

        // A new folder under folder 2 receives the pasted copies.
        const int folder = f.addFolder(2, QStringLiteral("dest"));
        TDocListModel target;
        const QList<int> pasted = DocFunctions::pasteDocuments(f.db(), folder, payload);
        QCOMPARE(pasted.size(), 2);
        // Appending each returned id in turn builds target in paste order, so item 0 must be the
        // copy of two.
        for (int id : pasted)
            DocFunctions::appendRows(f.db(), QStringLiteral("WHERE FDocID=?1"), {id}, target);
        QCOMPARE(target.item(0).title, QStringLiteral("two"));
        QVERIFY(target.item(0).hasNote);
        QCOMPARE(target.item(1).title, QStringLiteral("one"));
        for (int i = 0; i < 2; ++i) {
            const int id = target.item(i).docId;
            // New ids show the documents were copied, not moved.
            QVERIFY(id != one && id != two);
            QCOMPARE(target.item(i).dirId, folder);
            QCOMPARE(f.count(QStringLiteral("SELECT FDirID FROM TDoc WHERE FDocID=?1"), id), folder);
            // Each copy links the same shared picture as its source.
            QCOMPARE(f.count(QStringLiteral("SELECT FResID FROM TDep WHERE FDocID=?1"), id), pic);
        }
        // Not ours: nothing happens.
        QVERIFY(DocFunctions::pasteDocuments(f.db(), folder, QByteArrayLiteral("junk")).isEmpty());
    }

    void pasteFromAnotherCabinetIsRefused()
    {
        DocFixture f;
        const int one = f.addDoc(DocRow{});
        TKS_CB_DOC rec;
        // Adding ".other" gives a path that differs from this cabinet's own.
        rec.cabinetPath = f.path() + QStringLiteral(".other");
        rec.docIds = {one};
        try {
            DocFunctions::pasteDocuments(f.db(), 2, rec.toBytes());
            QFAIL("pasted from another cabinet");
        } catch (const Error &e) {
            QCOMPARE(e.message(), lang("ErrMsg_9"));
        }
        // After the throw, folder 2 still holds no documents.
        QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID=?1"), 2), 0);
    }

    void newDocumentIsAnEmptyUnreadHtmlPage()
    {
        DocFixture f;
        TDocItemData d;
        QVERIFY(DocFunctions::readItemOf(f.db(), DocFunctions::newDocument(f.db(), 2), &d));
        // The new title is the default name, a space, then some further text.
        QVERIFY(d.title.startsWith(lang("DocNameDefault") + QLatin1Char(' ')));
        // State 6 has bit 0 clear, so the new document is unread; format 1 is the HTML code, as
        // formatNames shows.
        QCOMPARE(d.state, 6);
        QCOMPARE(d.format, 1);
        TDocListModel again;
        // Listing folder 2 finds the same single row with the same title and size that readItemOf
        // gave.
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

    void removeDocsTakesOnlyTheirRows()
    {
        // Only the model is used here, with no database.
        TDocListModel list;
        for (int i = 1; i <= 6; ++i) {
            TDocItemData d;
            d.docId = i;
            list.append(d);
        }
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        // 99 is not in the list and is ignored.
        list.removeDocs({2, 3, 6, 99});
        QCOMPARE(ids(list), (QList<int>{1, 4, 5}));
        // Rows for 2 and 3 are neighbours and go in one signal; 6 goes in a second, making two.
        QCOMPARE(removed.count(), 2);   // neighbours go in one step
        QCOMPARE(list.docIdAt(1), 4);
        // Row 3 is past the three rows left, and its id reads as 0.
        QCOMPARE(list.docIdAt(3), 0);
        // After the removal, id 5 has moved from row 4 up to row 2.
        QCOMPARE(list.rowOfDoc(5), 2);
    }

    void renameAndAuthorAreTrimmedAndBlanksRefused()
    {
        DocFixture f;
        DocRow r;
        r.title = QStringLiteral("old");
        r.author = QStringLiteral("someone");
        const int a = f.addDoc(r);
        const int b = f.addDoc(r);
        // Leading spaces and the trailing tab are trimmed; the apostrophe is kept.
        QVERIFY(DocFunctions::renameDocument(f.db(), a, QStringLiteral("  it's new\t")));
        // A name of only blanks is refused, so b keeps "old".
        QVERIFY(!DocFunctions::renameDocument(f.db(), b, QStringLiteral(" \t ")));
        QVERIFY(!DocFunctions::renameDocument(f.db(), 4242, QStringLiteral("x")));
        // 4242 is skipped, so two authors are written, trimmed.
        QCOMPARE(DocFunctions::setAuthor(f.db(), {a, b, 4242}, QStringLiteral(" 张三 ")), 2);
        // A blank author is refused and writes nothing; a keeps the one set just before.
        QCOMPARE(DocFunctions::setAuthor(f.db(), {a}, QStringLiteral("  ")), 0);
        TDocItemData d;
        QVERIFY(DocFunctions::readItemOf(f.db(), a, &d));
        QCOMPARE(d.title, QStringLiteral("it's new"));
        QCOMPARE(d.author, QStringLiteral("张三"));
        QVERIFY(DocFunctions::readItemOf(f.db(), b, &d));
        QCOMPARE(d.title, QStringLiteral("old"));
        QCOMPARE(d.author, QStringLiteral("张三"));
    }

    void propertiesWriteOnlyWhatTheUserChanged()
    {
        DocFixture f;
        // The location check below shows folder 2 is named by FolderNameFavorite.
        const int folder = f.addFolder(2, QStringLiteral("资料"));
        DocRow r;
        r.dirId = folder;
        r.title = QStringLiteral("page");
        r.content = QByteArray(2048, 'x');
        r.from = QStringLiteral("http://a/");
        r.keyword = QStringLiteral("k");
        r.author = QStringLiteral("me");
        r.note = QStringLiteral("n");
        const int doc = f.addDoc(r);

        DocFunctions::TDocProperties p;
        // A missing document returns false.
        QVERIFY(!DocFunctions::readProperties(f.db(), 4242, &p));
        QVERIFY(DocFunctions::readProperties(f.db(), doc, &p));
        QCOMPARE(p.name, QStringLiteral("page"));
        QCOMPARE(p.size, qint64(2048));
        QCOMPARE(p.format, 1);
        QCOMPARE(p.folderId, folder);
        // The location is a slash, the favourites folder's name, the subfolder, then the
        // document's title.
        QCOMPARE(p.location, lang("FolderNameFavorite").prepend(QLatin1Char('/')) + QStringLiteral("/资料/page"));
        QCOMPARE(p.created, 45000.5);
        QCOMPARE(p.modified, 45000.5);
        QCOMPARE(p.from, QStringLiteral("http://a/"));
        QCOMPARE(p.keyword, QStringLiteral("k"));
        QCOMPARE(p.author, QStringLiteral("me"));
        QCOMPARE(p.note, QStringLiteral("n"));

        // Meanwhile another command renames the document; the dialog leaves the name alone.
        QVERIFY(DocFunctions::renameDocument(f.db(), doc, QStringLiteral("reloaded")));
        p.keyword = QStringLiteral("  k2 ");
        p.note = QStringLiteral("  a note \n");
        p.from = QStringLiteral("http://changed/");   // not editable: never written
        // p.name still says "page", yet the stored name stays "reloaded". A name the user did not
        // change is not written, and from is never written.
        DocFunctions::writeProperties(f.db(), doc, p);
        DocFunctions::TDocProperties back;
        QVERIFY(DocFunctions::readProperties(f.db(), doc, &back));
        QCOMPARE(back.name, QStringLiteral("reloaded"));
        QCOMPARE(back.keyword, QStringLiteral("  k2 "));   // as typed
        QCOMPARE(back.note, QStringLiteral("a note"));     // trimmed
        QCOMPARE(back.author, QStringLiteral("me"));
        QCOMPARE(back.from, QStringLiteral("http://a/"));

        // The first delete moves the document to the bin and the second removes the row, so
        // writing its properties then throws Error.
        DocFunctions::deleteDocuments(f.db(), {doc});
        DocFunctions::deleteDocuments(f.db(), {doc});
        QVERIFY_THROWS_EXCEPTION(Error, DocFunctions::writeProperties(f.db(), doc, p));
    }

    void savedEditsKeepTheModifyTimeAndOnlyTextIsEditable()
    {
        DocFixture f;
        // The default row accepts new content; the format-2 row is refused below.
        const int html = f.addDoc(DocRow{});
        DocRow r;
        r.format = 2;
        r.content = QByteArrayLiteral("MIME-Version: 1.0");
        const int mht = f.addDoc(r);
        DocFunctions::setContent(f.db(), html, QByteArrayLiteral("<p>edited</p>"));
        DocFunctions::TDocProperties p;
        QVERIFY(DocFunctions::readProperties(f.db(), html, &p));
        // "<p>edited</p>" is 13 bytes, and the modify time stays at the fixture's value.
        QCOMPARE(p.size, qint64(13));
        QCOMPARE(p.modified, 45000.5);
        QVERIFY_THROWS_EXCEPTION(Error, DocFunctions::setContent(f.db(), mht, QByteArrayLiteral("text")));
        QVERIFY_THROWS_EXCEPTION(Error, DocFunctions::setContent(f.db(), 4242, QByteArrayLiteral("text")));
        QVERIFY(DocFunctions::readProperties(f.db(), mht, &p));
        // "MIME-Version: 1.0" is 17 bytes, so the refused write left the content as it was.
        QCOMPARE(p.size, qint64(17));
    }

    void newestStoredCopyOfAnAddress()
    {
        DocFixture f;
        DocRow r;
        r.from = QStringLiteral("http://Example.com/a.html");
        const int older = f.addDoc(r);
        const int newer = f.addDoc(r);
        r.from = QStringLiteral("http://example.com/b.html");
        f.addDoc(r);
        Statement st(f.db(), QStringLiteral("UPDATE TDoc SET FModifyTime=?1 WHERE FDocID=?2"));
        // older gets the later modify time first, so it counts as the newest copy.
        st.bindAll(45001.0, older).exec();
        // The lookup ignores ASCII case across the whole address, scheme and host included.
        QCOMPARE(DocFunctions::latestDocByAddress(f.db(), QStringLiteral("HTTP://EXAMPLE.COM/a.html")), older);
        st.reset();
        // Now newer has the later time and wins.
        st.bindAll(45002.0, newer).exec();
        QCOMPARE(DocFunctions::latestDocByAddress(f.db(), QStringLiteral("http://example.com/a.html")), newer);
        // The path's case is folded too: A.html matches a.html.
        QCOMPARE(DocFunctions::latestDocByAddress(f.db(), QStringLiteral("http://example.com/A.html")), newer);
        // A prefix of a stored address matches nothing and gives 0.
        QCOMPARE(DocFunctions::latestDocByAddress(f.db(), QStringLiteral("http://example.com/")), 0);
        // Case folding stops at ASCII: Ä is not ä.
        r.from = QStringLiteral("http://x/Ä");
        f.addDoc(r);
        QCOMPARE(DocFunctions::latestDocByAddress(f.db(), QStringLiteral("http://x/ä")), 0);
    }

    void dailyReloadTakesTheHtmlDocumentsOfItsFolder()
    {
        DocFixture f;
        // A cabinet with no documents in folder 4 gives an empty list.
        QVERIFY(DocFunctions::dailyReloadDocs(f.db()).isEmpty());
        DocRow r;
        r.dirId = 4;
        r.title = QStringLiteral("news");
        r.from = QStringLiteral("http://n/");
        // This row keeps DocRow's default format, which the result shows is one that gets
        // reloaded.
        f.addDoc(r);
        r.format = 0;   // text: not reloaded
        f.addDoc(r);
        r.format = 1;
        r.dirId = 2;    // elsewhere
        // An HTML row outside folder 4 is left out.
        f.addDoc(r);
        r.dirId = 4;
        r.title = QStringLiteral("weather");
        r.from = QStringLiteral("http://w/");
        f.addDoc(r);
        using Pair = QPair<QString, QString>;
        // Pairs of title and address, in the order the rows were added.
        QCOMPARE(DocFunctions::dailyReloadDocs(f.db()),
                 (QList<Pair>{{QStringLiteral("news"), QStringLiteral("http://n/")},
                              {QStringLiteral("weather"), QStringLiteral("http://w/")}}));
    }

    void headerTitlesFollowTheLanguageFile()
    {
        DocFixture f;   // sets up the program folder
        TDocListModel list;
        // A fresh model starts with the default titles.
        QCOMPARE(list.headerData(0, Qt::Horizontal).toString(), QStringLiteral("标题"));
        // What the window's language walk does with the list's item section.
        TLanguageApply::setChosenFile(QStringLiteral("language/English.ini"));
        // Reads the texts English.ini gives the frmMain window.
        const TWindowTexts texts = TLanguageApply::windowTexts(QStringLiteral("frmMain"));
        // Clearing the chosen file keeps later cases on the default language.
        TLanguageApply::setChosenFile(QString());
        // Both lstDoc and lstSearch must have an item section with one title per column.
        for (const QString &name : {QStringLiteral("lstDoc"), QStringLiteral("lstSearch")}) {
            const TComponentTexts *component = texts.component(name);
            QVERIFY(component && component->hasItemSection);
            QCOMPARE(component->items.size(), int(TDocListModel::ColumnCount));
        }
        QSignalSpy changed(&list, &QAbstractItemModel::headerDataChanged);
        const QStringList items = texts.component(QStringLiteral("lstDoc"))->items;
        for (int i = 0; i < items.size(); ++i)
            QVERIFY(list.setHeaderData(i, Qt::Horizontal, items.at(i)));
        // Each accepted title emits headerDataChanged once, one per column.
        QCOMPARE(changed.count(), int(TDocListModel::ColumnCount));
        QCOMPARE(list.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
        QCOMPARE(list.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Author"));
        // Column 7 is accepted and 8 is refused, so 8 is one past the last column.
        QVERIFY(!list.setHeaderData(8, Qt::Horizontal, QStringLiteral("x")));
        // Vertical headers are refused.
        QVERIFY(!list.setHeaderData(0, Qt::Vertical, QStringLiteral("x")));
        TDocListModel other;   // each list keeps its own titles
        // A second model still shows the defaults, so titles belong to each model, not to the
        // class.
        QCOMPARE(other.headerData(0, Qt::Horizontal).toString(), TDocListModel::defaultHeaderTitles().first());
    }
};

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDocs)
#include "tst_docs.moc"
