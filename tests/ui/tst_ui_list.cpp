// The document list of the main window on a real cabinet: rows, sorting, the commands on the
// selected rows, the two document dialogs, the clipboard and the read timer.
#include "TestHome.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "store/Connection.h"
#include "store/DocClipboard.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LanguageWalker.h"
#include "ui/dialogs/DocPostilDialog.h"
#include "ui/dialogs/DocPropertyDialog.h"
#include "ui/list/DocCommands.h"
#include "ui/list/DocListPanel.h"
#include "ui/list/DocListProxy.h"
#include "ui/list/DocListView.h"
#include "ui/main/MainWindow.h"
#include "ui/pane/DocumentPane.h"
#include "ui/tree/FolderPanel.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrum;
using ui::Dialogs::queueDialog;

namespace {

// Records each URL handed to it, in call order. QDesktopServices calls a registered handler by
// method name through the meta-object system, which is why open is Q_INVOKABLE.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl &url) { urls << url; }
};

// A main window on the first-start cabinet. The rows it selects are not shown in the pane: that
// would start the browser engine, which is not what these tests are about.
struct Fixture
{
    // Members are built in declaration order and destroyed in reverse. So the test home exists
    // before the settings, data and window, and outlives them. The window is given &data, so data
    // must be declared above it.
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    ui::MainWindow window {&data};

    Fixture()
    {
        // Dialogs are put in test mode and the state left by earlier tests is reset. Later tests
        // answer dialogs through queueDialog callbacks and read shown messages back with
        // takeShown.
        ui::Dialogs::setTestMode(true);
        ui::Dialogs::resetTestState();
        window.prepare();
        // Every receiver of documentToShow is dropped here, so the pane never loads a document. A
        // QSignalSpy attached later still sees the signal, because disconnect only removes the
        // connections that already exist.
        QObject::disconnect(&window.documents(), &ui::DocListPanel::documentToShow, nullptr, nullptr);
        window.show();
        window.activateWindow();
        // Key clicks and focusWidget checks in the tests need an active window. A timeout only
        // warns, so the test goes on and fails at the check that needs focus.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the main window did not become active");
    }

    Connection &conn() { return data.connection(); }
    ui::DocListPanel &docs() { return window.documents(); }
    ui::DocListView &view() { return *docs().view(); }
    // The trigger result is used as "the command ran". Tests expect false when there is no
    // selection, no next row or no folder.
    bool run(const char *action) { return window.actions().trigger(QLatin1String(action)); }

    int addDoc(int folder, const QString &title, int format = 1, int bytes = 10, int state = 6)
    {
        const int id = DocFunctions::newDocument(conn(), folder);
        Statement st(conn(),
            QStringLiteral("UPDATE TDoc SET FDocName=?1, FFormat=?2, FContent=?3, FState=?4, "
                           "FFrom=?5 WHERE FDocID=?6"));
        // bindAll fills ?1 to ?6 in argument order, so the argument order must follow the
        // placeholders.
        st.bindAll(title, format, QByteArray(bytes, 'x'), state, QStringLiteral("http://example.org/%1").arg(id), id);
        st.exec();
        return id;
    }
    // Titles are "doc 1" to "doc n", and the ids come back in creation order. Later checks such as
    // title "doc 3" rely on this.
    QList<int> addDocs(int folder, int n)
    {
        QList<int> ids;
        for (int i = 0; i < n; ++i)
            ids << addDoc(folder, QStringLiteral("doc %1").arg(i + 1));
        return ids;
    }
    // Picking the folder in the tree is what fills the document list. Calling it again for the
    // same folder refills the list.
    void showFolder(int folder) { window.folders().selectFolder(folder); }

    // Display rows, as the user picks them (Ctrl adds).
    void select(std::initializer_list<int> rows)
    {
        // Clears first, then adds each row with Select|Rows in the order given, so the last row
        // listed becomes current. The order matters: select({2, 0}) gives selectedDocIds {ids[2],
        // ids[0]}.
        auto *sel = view().selectionModel();
        sel->clearSelection();
        for (int row : rows)
            sel->setCurrentIndex(view().model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Reads through the view's model rather than the list model, so the ids come out in the
    // displayed (sorted) order.
    QList<int> displayedIds()
    {
        QList<int> ids;
        for (int r = 0; r < view().model()->rowCount(); ++r)
            ids << view().docIdAt(view().model()->index(r, 0));
        return ids;
    }
    // The column name is spliced into the SQL, so only literal column names are passed. The value
    // is read as text, so an invalid QVariant means no row, which is how deleted documents are
    // detected. intColumn converts that text.
    QVariant column(int docId, const char *name)
    {
        Statement st(conn(), QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(QLatin1String(name)));
        st.bind(1, docId);
        return st.step() ? QVariant(st.textValue(0)) : QVariant();
    }
    int intColumn(int docId, const char *name) { return column(docId, name).toInt(); }
    // Looks the document up by id in the unsorted list model, so it works whatever the display
    // order is.
    const TDocItemData &row(int docId) { return docs().model().item(docs().model().rowOfDoc(docId)); }
    // Clicks the middle of the section at its current viewport position. That position follows
    // moved sections, so the click lands on the logical column asked for.
    void clickHeader(int section)
    {
        QHeaderView *h = view().header();
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

class TestUiList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsShowTheFolderAndSortByHeaderClicks()
    {
        Fixture f;
        // Sizes 100, 2048 and 5000 give distinct order keys for the size column. 2048 bytes shows
        // as 2048/1024 = "2.00K".
        const int b = f.addDoc(1, QStringLiteral("b"), 1, 2048);
        const int a = f.addDoc(1, QStringLiteral("A"), 0, 100);
        const int c = f.addDoc(1, QStringLiteral("c"), 6, 5000);
        f.showFolder(1);
        QCOMPARE(f.displayedIds(), (QList<int> {b, a, c}));
        QCOMPARE(f.docs().folderId(), 1);
        QVERIFY(!f.view().reportView());
        QVERIFY(f.run("cmViewDocReport"));
        QVERIFY(f.view().reportView());
        // Row 0 is b, the first one added, because a fresh fill is in insertion order.
        QCOMPARE(f.view().model()->index(0, TDocListModel::ColSize).data().toString(), QStringLiteral("2.00K"));

        // The first click sorts ascending by size: 100 (a), 2048 (b), 5000 (c).
        f.clickHeader(TDocListModel::ColSize);
        QCOMPARE(f.displayedIds(), (QList<int> {a, b, c}));
        f.clickHeader(TDocListModel::ColSize);
        QCOMPARE(f.displayedIds(), (QList<int> {c, b, a})); // largest first on the second click
        f.clickHeader(TDocListModel::ColTitle);
        // Ascending by title puts "A" first, then "b", then "c".
        QCOMPARE(f.displayedIds(), (QList<int> {a, b, c})); // a new column starts ascending, ordinal
        f.showFolder(1);
        QCOMPARE(f.displayedIds(), (QList<int> {b, a, c})); // a new fill is not sorted

        // The settled selection names its row's document once.
        QSignalSpy shown(&f.docs(), &ui::DocListPanel::documentToShow);
        f.select({2});
        // The signal is waited for rather than checked at once: it is emitted only once the
        // selection has settled, not while rows are being picked.
        QVERIFY(shown.wait(2000));
        QCOMPARE(shown.takeFirst().at(0).toInt(), c);
    }

    void deleteLandsOnTheNextRowAndEmptiesTheRecycleBinForGood()
    {
        Fixture f;
        const QList<int> ids = f.addDocs(1, 6);
        f.showFolder(1);
        // Deleting rows 1 and 4 moves ids[1] and ids[4] to folder 3. The selection lands on
        // ids[5], the row after the last one deleted.
        f.select({1, 4});
        QVERIFY(f.run("cmDocDel"));
        QCOMPARE(f.displayedIds(), (QList<int> {ids[0], ids[2], ids[3], ids[5]}));
        QCOMPARE(f.docs().selectedDocIds(), QList<int> {ids[5]});
        QCOMPARE(f.intColumn(ids[1], "FDirID"), 3);
        QCOMPARE(f.intColumn(ids[4], "FDirID"), 3);

        // The last row deleted lands on the one before it.
        f.select({3});
        QVERIFY(f.run("cmDocDel"));
        QCOMPARE(f.docs().selectedDocIds(), QList<int> {ids[3]});

        f.showFolder(3);
        // Folder 3 now holds the three documents deleted above: ids[1], ids[4] and ids[5].
        QCOMPARE(f.view().model()->rowCount(), 3);
        f.view().selectAll();
        QVERIFY(f.run("cmDocDel"));
        QCOMPARE(f.view().model()->rowCount(), 0);
        // Deleting inside folder 3 removes the TDoc rows themselves, so column() finds nothing.
        // The TDep rows of those documents are checked below.
        for (int gone : {ids[1], ids[4], ids[5]})
            QVERIFY(!f.column(gone, "FDocID").isValid());
        Statement deps(f.conn(), QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID IN (?1, ?2, ?3)"));
        deps.bindAll(ids[1], ids[4], ids[5]);
        QVERIFY(deps.step());
        QCOMPARE(deps.intValue(0), 0);
        // With everything deleted the pane shows no document, which reads as id 0.
        QCOMPARE(f.window.pane().shownDocId(), 0);
        QVERIFY(!f.run("cmDocDel")); // nothing selected
    }

    void readMarksKeepTheOtherStateBitsAndLabelsAreWritten()
    {
        Fixture f;
        // The states differ only in bit 0 and in higher bits: 6 and 0x42 are unread, 7 is already
        // read.
        const int a = f.addDoc(1, QStringLiteral("a"), 1, 10, 6);
        const int b = f.addDoc(1, QStringLiteral("b"), 1, 10, 7);
        const int c = f.addDoc(1, QStringLiteral("c"), 1, 10, 0x42);
        f.showFolder(1);
        f.select({0, 1, 2});
        QVERIFY(f.run("cmDocSetRead"));
        // Marking read sets bit 0 and keeps the rest: 6→7, 7 stays 7, 0x42→0x43. Marking unread
        // clears only bit 0: 0x43→0x42.
        QCOMPARE(f.intColumn(a, "FState"), 7);
        QCOMPARE(f.intColumn(b, "FState"), 7);
        QCOMPARE(f.intColumn(c, "FState"), 0x43);
        QVERIFY(f.row(c).read);
        f.select({2});
        QVERIFY(f.run("cmDocSetNotRead"));
        QCOMPARE(f.intColumn(c, "FState"), 0x42);
        QVERIFY(!f.row(c).read);

        f.settings.labels[4].name = QStringLiteral("Urgent & soon");
        // The action text doubles the '&' so that QAction does not take it as a mnemonic. The list
        // cell below shows the name unchanged.
        f.docs().commands().updateLabelCaptions();
        QAction *label = f.window.actions().action(QStringLiteral("cmLabel_4"));
        QCOMPARE(label->text(), QStringLiteral("Urgent && soon"));
        f.select({0, 2});
        QVERIFY(f.run("cmLabel_4"));
        QCOMPARE(f.intColumn(a, "FLabel"), 4);
        // b was not selected, so its label stays 0.
        QCOMPARE(f.intColumn(b, "FLabel"), 0);
        QCOMPARE(f.intColumn(c, "FLabel"), 4);
        QCOMPARE(f.view().model()->index(0, TDocListModel::ColLabel).data().toString(), QStringLiteral("Urgent & soon"));

        // A label at the shipped colours draws with the palette; a coloured one with its colours.
        const QModelIndex cell = f.view().model()->index(0, TDocListModel::ColTitle);
        // The colours are changed in the settings with no refill in between, so the cell reads
        // them at data() time. The low byte holds red: 0x0000ff gives QColor(255, 0, 0).
        QVERIFY(!cell.data(Qt::ForegroundRole).isValid());
        f.settings.labels[4].foreColor = 0x0000ff; // red in the low byte
        f.settings.labels[4].backColor = 0xffffff;
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    }

    void nextPreviousAndKeysWalkTheDisplayOrder()
    {
        Fixture f;
        const QList<int> ids = f.addDocs(1, 3);
        f.showFolder(1);
        // With nothing selected, the first Next selects row 0.
        QVERIFY(f.run("cmDocNext"));
        QCOMPARE(f.docs().selectedDocIds(), QList<int> {ids[0]});
        QVERIFY(f.run("cmDocNext"));
        QVERIFY(f.run("cmDocNext"));
        QCOMPARE(f.docs().selectedDocIds(), QList<int> {ids[2]});
        QVERIFY(!f.run("cmDocNext")); // the last row
        QVERIFY(f.run("cmDocPrevious"));
        // Previous from the last row (ids[2]) moves focus to ids[1].
        QCOMPARE(f.docs().focusedDocId(), ids[1]);

        // Keys: Delete deletes, Left goes to the folder tree.
        f.view().setFocus();
        // The Delete key does what cmDocDel does: ids[1] moves to folder 3 and the selection goes
        // to the next row, ids[2].
        QTest::keyClick(&f.view(), Qt::Key_Delete);
        QCOMPARE(f.intColumn(ids[1], "FDirID"), 3);
        QCOMPARE(f.docs().selectedDocIds(), QList<int> {ids[2]});
        QTest::keyClick(&f.view(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), f.window.folders().view());
    }

    void renameInPlaceTakesTrimmedTextAndIgnoresBlanks()
    {
        Fixture f;
        const int a = f.addDoc(1, QStringLiteral("old"));
        f.showFolder(1);
        f.select({0});
        f.view().setFocus();
        // Renaming opens an in-place editor. Its QLineEdit becomes the focus widget, which is how
        // it is found here.
        QVERIFY(f.run("cmDocRename"));
        QVERIFY(f.view().isEditing());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(QStringLiteral("  <b>new</b> title "));
        QTest::keyClick(editor, Qt::Key_Return);
        // QTRY polls, so the editor may close after the key event returns.
        QTRY_VERIFY(!f.view().isEditing());
        // Only surrounding whitespace is trimmed. The markup is stored as literal text.
        QCOMPARE(f.column(a, "FDocName").toString(), QStringLiteral("<b>new</b> title"));
        QCOMPARE(f.row(a).title, QStringLiteral("<b>new</b> title"));

        QVERIFY(f.run("cmDocRename"));
        editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(QStringLiteral("   "));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!f.view().isEditing());
        // A blank name leaves the stored name unchanged.
        QCOMPARE(f.column(a, "FDocName").toString(), QStringLiteral("<b>new</b> title"));
    }

    void columnLayoutAndReportViewSurviveARestart()
    {
        // The ini is declared outside the block so that it outlives the fixture whose state is
        // saved into it.
        IniFile ini;
        {
            Fixture f;
            QVERIFY(f.run("cmViewDocReport"));
            // Moves logical column 7 to visual position 1.
            f.view().header()->moveSection(f.view().header()->visualIndex(7), 1);
            f.view().header()->resizeSection(5, 99);
            // Switching to list view and back must not lose the 99 width set above.
            QVERIFY(f.run("cmViewDocList")); // hidden columns keep their widths
            QVERIFY(f.run("cmViewDocReport"));
            f.docs().saveState(ini);
        }
        QCOMPARE(ini.intValue(QStringLiteral("lstDoc"), QStringLiteral("Column_7_Postion"), -1), 1);
        QCOMPARE(ini.intValue(QStringLiteral("lstDoc"), QStringLiteral("Column_5_Width"), -1), 99);
        QCOMPARE(ini.intValue(QStringLiteral("lstDoc"), QStringLiteral("ViewReport"), -1), 1);
        // A second window restores from the saved ini alone, with no cabinet data.
        test::TestHome home;
        ui::MainWindow frame;
        frame.documents().restoreState(ini);
        QHeaderView *h = frame.documents().view()->header();
        QCOMPARE(h->visualIndex(7), 1);
        QCOMPARE(h->sectionSize(5), 99);
        QVERIFY(frame.documents().view()->reportView());

        // Garbage positions and widths still give every column one place and a usable width.
        IniFile bad = IniFile::parse(QStringLiteral("[lstDoc]\nColumn_0_Postion=99\nColumn_1_Postion=-4\nColumn_2_Postion=0\n"
                                                    "Column_3_Postion=0\nColumn_4_Width=-7\nColumn_6_Width=900000\n"));
        ui::MainWindow other;
        other.documents().restoreState(bad);
        h = other.documents().view()->header();
        QSet<int> places;
        for (int c = 0; c < 8; ++c)
            places.insert(h->visualIndex(c));
        QCOMPARE(places.size(), 8);
        // There is no ViewReport key here, and the window stays in list view.
        QVERIFY(!other.documents().view()->reportView());
        QVERIFY(other.actions().trigger(QStringLiteral("cmViewDocReport")));
        // The widths are checked in report view. 80 and 130 are the widths these two columns get
        // when their saved widths are unusable.
        QCOMPARE(h->sectionSize(4), 80);
        QCOMPARE(h->sectionSize(6), 130);
    }

    void propertiesWriteOnlyWhatWasChanged()
    {
        Fixture f;
        const int a = f.addDoc(1, QStringLiteral("page"));
        f.showFolder(1);
        f.select({0});
        QString dialogName, shownName;
        // The callback runs while the dialog is open. The keyword is changed in the database
        // between loading and accepting, so a "theirs" value that survives shows that untouched
        // fields are not written.
        queueDialog([&](QDialog &d) {
            dialogName = d.objectName();
            shownName = d.findChild<QLineEdit *>(QStringLiteral("edtName"))->text();
            // Someone else writes the keywords meanwhile: an untouched field is not written back.
            Statement st(f.conn(), QStringLiteral("UPDATE TDoc SET FKeyword='theirs' WHERE FDocID=?1"));
            st.bind(1, a);
            st.exec();
            d.findChild<QLineEdit *>(QStringLiteral("edtAuthor"))->setText(QStringLiteral("Ann"));
            d.findChild<QPlainTextEdit *>(QStringLiteral("memPostil"))->setPlainText(QStringLiteral("  a note \n"));
            return QDialog::Accepted;
        });
        QVERIFY(f.run("cmDocProperty"));
        QCOMPARE(dialogName, QStringLiteral("frmDocProperty"));
        QCOMPARE(shownName, QStringLiteral("page"));
        QCOMPARE(f.column(a, "FKeyword").toString(), QStringLiteral("theirs"));
        QCOMPARE(f.column(a, "FAuthor").toString(), QStringLiteral("Ann"));
        // The note is trimmed before it is stored: "  a note \n" becomes "a note".
        QCOMPARE(f.column(a, "FPostil").toString(), QStringLiteral("a note"));
        QCOMPARE(f.column(a, "FDocName").toString(), QStringLiteral("page"));
        // The list row is updated in place, so its author and note flag match the database without
        // a refill.
        QCOMPARE(f.row(a).author, QStringLiteral("Ann"));
        QVERIFY(f.row(a).hasNote);

        // Cancelled: nothing changes.
        queueDialog([](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("edtName"))->setText(QStringLiteral("other"));
            return QDialog::Rejected;
        });
        QVERIFY(f.run("cmDocProperty"));
        QCOMPARE(f.column(a, "FDocName").toString(), QStringLiteral("page"));

        // A document gone behind the list's back is an internal error, and no dialog.
        Statement gone(f.conn(), QStringLiteral("DELETE FROM TDoc WHERE FDocID=?1"));
        gone.bind(1, a);
        gone.exec();
        // Drops earlier messages so that only the ones from this run are checked.
        ui::Dialogs::takeShown();
        // No dialog is queued: the command reports an internal error instead of opening one, and
        // still counts as run.
        QVERIFY(f.run("cmDocProperty"));
        const QString shown = ui::Dialogs::takeShown().join(QLatin1Char('\n'));
        QVERIFY(shown.contains(QStringLiteral("TfrmMain.cmDocPropertyExecute: rs.Eof=true")));
    }

    void noteDialogEscapeChangesNothingAndOkTrims()
    {
        Fixture f;
        const int a = f.addDoc(1, QStringLiteral("<a href='x'>page</a>"));
        f.showFolder(1);
        f.select({0});
        Qt::TextFormat headingFormat = Qt::AutoText;
        // The Escape key closes the dialog, and the callback returns d.result(), so the outcome is
        // what Escape produced.
        queueDialog([&](QDialog &d) {
            headingFormat = d.findChild<QLabel *>(QStringLiteral("lblDocName"))->textFormat();
            d.findChild<QPlainTextEdit *>(QStringLiteral("memPostil"))->setPlainText(QStringLiteral("typed"));
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        QVERIFY(f.run("cmDocPostil"));
        // The heading shows the HTML title as plain text, not rendered.
        QCOMPARE(headingFormat, Qt::PlainText);
        QCOMPARE(f.column(a, "FPostil").toString(), QString());
        QVERIFY(!f.row(a).hasNote);

        queueDialog([](QDialog &d) {
            // Leading tabs and trailing spaces are trimmed on OK: "\tkept  " becomes "kept".
            d.findChild<QPlainTextEdit *>(QStringLiteral("memPostil"))->setPlainText(QStringLiteral("\tkept  "));
            return QDialog::Accepted;
        });
        QVERIFY(f.run("cmDocPostil"));
        QCOMPARE(f.column(a, "FPostil").toString(), QStringLiteral("kept"));
        QVERIFY(f.row(a).hasNote);
    }

    void copyAndPasteThroughTheClipboardWithinOneCabinet()
    {
        Fixture f;
        const QList<int> ids = f.addDocs(1, 3);
        f.showFolder(1);
        f.select({2, 0});
        QCOMPARE(f.docs().selectedDocIds(), (QList<int> {ids[2], ids[0]})); // the order they were picked
        f.view().setFocus();
        QVERIFY(f.run("cmEditCopy"));
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        // Copy writes a TKS_CB_DOC record under its own MIME type, with the ids in pick order.
        QVERIFY(clip && clip->hasFormat(TKS_CB_DOC::mimeType()));
        const auto record = TKS_CB_DOC::fromBytes(clip->data(TKS_CB_DOC::mimeType()));
        QVERIFY(record);
        QCOMPARE(record->docIds, (QList<qint32> {ids[2], ids[0]}));
        // Drag data built from an empty index list equals the clipboard bytes, so a drag carries
        // the current selection.
        std::unique_ptr<QMimeData> drag(f.view().proxy().mimeData({}));
        QCOMPARE(drag->data(TKS_CB_DOC::mimeType()), clip->data(TKS_CB_DOC::mimeType()));

        f.showFolder(2);
        f.view().setFocus();
        QVERIFY(f.run("cmEditPaste"));
        // Pasting into folder 2 adds the two copied documents in copied order: the first row is
        // titled "doc 3" (ids[2]).
        QCOMPARE(f.view().model()->rowCount(), 2);
        QCOMPARE(f.row(f.displayedIds()[0]).title, QStringLiteral("doc 3"));
        QCOMPARE(f.intColumn(f.displayedIds()[1], "FDirID"), 2);
        QVERIFY(f.run("cmEditSelectAll"));
        QCOMPARE(f.docs().selectedDocIds().size(), 2);

        // Another cabinet's documents are refused.
        TKS_CB_DOC foreign {QStringLiteral("/elsewhere/other.cbt"), {ids[0]}};
        // The clipboard takes ownership of the QMimeData passed to setMimeData, so data is not
        // deleted here.
        auto *data = new QMimeData;
        data->setData(TKS_CB_DOC::mimeType(), foreign.toBytes());
        QGuiApplication::clipboard()->setMimeData(data);
        ui::Dialogs::takeShown();
        QVERIFY(f.run("cmEditPaste"));
        QCOMPARE(f.view().model()->rowCount(), 2);
        // The paste command still runs but adds nothing, and it shows the ErrMsg_9 text.
        QVERIFY(ui::Dialogs::takeShown().join(QLatin1Char('\n')).contains(lang("ErrMsg_9")));
    }

    void readTimerMarksTheDocumentThatStayedShown()
    {
        Fixture f;
        const int a = f.addDoc(1, QStringLiteral("a"), 1, 10, 6);
        const int b = f.addDoc(1, QStringLiteral("b"), 1, 10, 6);
        f.showFolder(1);
        // With a zero delay, the mark is made as soon as the event loop runs the timer.
        f.settings.readTimer = 0;
        Q_EMIT f.window.pane().documentShown(a);
        // Showing b before the timer fires restarts it for b, so only b is marked read (6→7) and a
        // stays at 6.
        Q_EMIT f.window.pane().documentShown(b); // moved on before the timer fired
        QTRY_COMPARE(f.intColumn(b, "FState"), 7);
        QVERIFY(f.row(b).read);
        QCOMPARE(f.intColumn(a, "FState"), 6);
        QVERIFY(!f.row(a).read);
    }

    void sourceAddressOpensOnlyWebAddresses()
    {
        Fixture f;
        const int a = f.addDoc(1, QStringLiteral("a"));
        f.addDoc(1, QStringLiteral("b"));
        // Every document except a gets a file: source.
        Statement st(f.conn(), QStringLiteral("UPDATE TDoc SET FFrom='file:///etc/passwd' WHERE FDocID<>?1"));
        st.bind(1, a);
        st.exec();
        f.showFolder(1);
        UrlCatcher catcher;
        // Both schemes are sent to the catcher, so any open is recorded instead of reaching the
        // desktop. The handlers are unset before the check so later code is not affected.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        f.select({1});
        // Row 1 has a file: address. The command runs but opens nothing.
        QVERIFY(f.run("cmViewFrom"));
        f.select({0});
        QVERIFY(f.run("cmViewFrom"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls, QList<QUrl> {QUrl(QStringLiteral("http://example.org/%1").arg(a))});
    }

    void reloadNeedsAnHtmlFirstRowAndNewTextNeedsAFolder()
    {
        Fixture f;
        f.addDoc(1, QStringLiteral("text"), 0);
        f.addDoc(1, QStringLiteral("html"), 1);
        f.showFolder(1);
        // The first row in display order is the text document, so reload is refused.
        f.select({0, 1});
        QVERIFY(!f.window.actions().trigger(QStringLiteral("cmDocReloadNew")));
        // Picking the HTML row first does not help, because the display order decides. updateNow
        // recomputes the enabled states at once.
        f.select({1, 0});
        f.window.actions().updateNow();
        QVERIFY(!f.window.actions().action(QStringLiteral("cmDocReloadReplace"))->isEnabled()); // display order counts
        f.select({1});
        f.window.actions().updateNow();
        QVERIFY(f.window.actions().action(QStringLiteral("cmDocReloadReplace"))->isEnabled());

        // A new text document is created in the shown folder and selected, giving 3 rows.
        QVERIFY(f.run("cmDocNewText"));
        QCOMPARE(f.view().model()->rowCount(), 3);
        QCOMPARE(f.docs().selectedDocIds().size(), 1);
        QCOMPARE(f.intColumn(f.docs().selectedDocIds().first(), "FDirID"), 1);
        // With the list cleared there is no folder, so the command does not run.
        f.docs().clear();
        QVERIFY(!f.run("cmDocNewText"));
    }

    void dialogsAndActionsAreTranslated()
    {
        test::TestHome home;
        const QString english = test::programDir() + QStringLiteral("language/English.ini");
        ui::TfrmDocProperty property(ui::TDocPropertyTexts {});
        // untranslated lists the names that have no entry in English.ini. Both document dialogs
        // must have none.
        QCOMPARE(ui::LanguageWalker::untranslated(&property, english), QStringList());
        ui::TfrmDocPostil postil(QStringLiteral("name"), QString());
        QCOMPARE(ui::LanguageWalker::untranslated(&postil, english), QStringList());
        ui::MainWindow frame;
        const QStringList missing = ui::LanguageWalker::untranslated(&frame, english);
        // The main window may miss other names, but none of the document, edit, label or view
        // commands, nor the label menu.
        for (const QString &name : missing)
            QVERIFY2(!name.startsWith(QLatin1String("cmDoc")) && !name.startsWith(QLatin1String("cmEdit"))
                    && !name.startsWith(QLatin1String("cmLabel")) && !name.startsWith(QLatin1String("cmView"))
                    && name != QLatin1String("mnuLabel"),
                qPrintable(name));
        // Applying the English file sets the header text of column 0.
        ui::LanguageWalker::applyFile(&frame, english);
        QCOMPARE(frame.documents().view()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
    }
};

// The .moc include is needed because Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TestUiList)
#include "tst_ui_list.moc"
