// The folder tree of the main window: its model over the engine's tree, the folder commands and
// their rules, in-place renaming, keys, drops of folders and documents, and the folder chooser.
#include "TestHome.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Notifier.h"
#include "store/CabinetSession.h"
#include "store/Connection.h"
#include "store/DocClipboard.h"
#include "store/DocListModel.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/common/DocumentNotice.h"
#include "ui/common/LanguageWalker.h"
#include "ui/common/PanelContext.h"
#include "ui/list/DocListPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/tree/FolderChooser.h"
#include "ui/tree/FolderPanel.h"
#include "ui/tree/FolderTreeModel.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace kestrum;
using ui::Dialogs::queueAnswer;

namespace {

// New folders are named with this short form of today's date.
QString today()
{
    return shortDate(QDate::currentDate());
}

// The main window on the default cabinet with folders 2/a/b, 2/c and three documents in a.
struct Cabinet
{
    // Members start in declaration order, so the home and the settings exist before the data
    // object and the window that uses it.
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    ui::MainWindow window{&data};
    // These are filled in by the constructor with the ids that createFolder returns.
    int a = 0, b = 0, c = 0;
    QList<int> docs;

    Cabinet()
    {
        // The test queue is cleared, and test mode is set before prepare can raise any dialog.
        ui::Dialogs::resetTestState();
        ui::Dialogs::setTestMode(true);
        window.prepare();
        window.show();
        // The folders are written straight to the cabinet under folder 2, with b inside a.
        a = createFolder(db(), 2, 0, QStringLiteral("a"));
        b = createFolder(db(), a, 0, QStringLiteral("b"));
        c = createFolder(db(), 2, 0, QStringLiteral("c"));
        for (int i = 0; i < 3; ++i)
            docs << addDoc(a);
        // The refresh makes the tree and the model take in the folders written straight to the
        // cabinet.
        actions().trigger(QStringLiteral("cmFolderRefresh"));
    }
    // Test mode is switched off so it does not reach past this fixture.
    ~Cabinet() { ui::Dialogs::setTestMode(false); }

    Connection &db() { return data.connection(); }
    ui::ActionTable &actions() { return window.actions(); }
    ui::FolderPanel &folders() { return window.folders(); }
    QTreeView *view() { return folders().treeView(); }
    ui::FolderTreeModel &model() { return folders().model(); }
    // Gives null when the id is not in the tree, which the tests use to check that a folder is
    // gone.
    TFolderNode *node(int id) { return findFolderNode(&window.folderTree(), id); }
    bool enabled(const QString &name)
    {
        // Enabled states are refreshed first, so they follow the current selection.
        actions().updateNow();
        return actions().action(name)->isEnabled();
    }

    int addDoc(int folder)
    {
        // Each id comes from the cabinet's document counter. Every column other than the folder is
        // fixed.
        const int id = data.docIds().next();
        Statement st(db(), QStringLiteral(
            "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FFormat, FFrom, FPath, FLabel, FCreateTime, "
            "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
            "VALUES (?1, ?2, 'doc', '.htm', 1, '', '', 0, 45000.5, 45000.5, 0, '', 0, 6, 0, '', x'00', '')"));
        st.bindAll(id, folder).exec();
        return id;
    }
    // Gives -1 when the query returns no row. parentOf a deleted folder is therefore -1, while
    // count(*) always returns a row, so docsIn gives 0 for an empty folder.
    int number(const QString &sql, int arg)
    {
        Statement st(db(), sql);
        st.bind(1, arg);
        return st.step() ? st.intValue(0) : -1;
    }
    int parentOf(int folder) { return number(QStringLiteral("SELECT FPDirID FROM TDirectory WHERE FDirID = ?1"), folder); }
    int docsIn(int folder) { return number(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"), folder); }
    QString nameOf(int folder)
    {
        Statement st(db(), QStringLiteral("SELECT FDirName FROM TDirectory WHERE FDirID = ?1"));
        st.bind(1, folder);
        return st.step() ? st.textValue(0) : QString();
    }
    // Holds the cabinet path and the ids, in the document clipboard's format. The caller gets the
    // new object and normally hands it to drop.
    QMimeData *docPayload(const QList<int> &ids)
    {
        TKS_CB_DOC record{db().path(), {}};
        for (int id : ids)
            record.docIds << id;
        auto *mime = new QMimeData;
        mime->setData(TKS_CB_DOC::mimeType(), record.toBytes());
        return mime;
    }
    // The unique_ptr deletes the payload after the model has handled it. Row and column -1 mean a
    // drop onto the folder itself, not between rows.
    bool drop(QMimeData *mime, Qt::DropAction action, int target)
    {
        std::unique_ptr<QMimeData> owned(mime);
        return model().dropMimeData(mime, action, -1, -1, model().indexOfFolder(target));
    }
};

// "id(children...)" in tree order.
QString shape(const QAbstractItemModel &m, const QModelIndex &parent = {})
{
    QStringList parts;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        QString s = i.data(ui::FolderTreeModel::FolderIdRole).toString();
        if (m.rowCount(i) > 0)
            s += QLatin1Char('(') + shape(m, i) + QLatin1Char(')');
        parts << s;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestUiTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modelFollowsTreeChangesOneByOne()
    {
        test::TestHome home;
        TGlobal settings;
        TFolderTree tree;
        ui::FolderTreeModel model(tree);
        // The tester checks the model's consistency on every change and reports failures through
        // QtTest.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        // Adding the four top-level folders between begin and end gives a single reset.
        tree.beginReset();
        for (int id : {1, 2, 3, 4})
            tree.addNode(nullptr, {id, 0, QStringLiteral("stored")});
        tree.endReset();
        QCOMPARE(resets.size(), 1);
        // Row 1 at the top level is folder 2.
        TFolderNode *two = tree.topLevelNode(1);
        TFolderNode *a = tree.addNode(two, {11, 0, QStringLiteral("a")});
        TFolderNode *b = tree.addNode(a, {12, 0, QStringLiteral("b")});
        TFolderNode *c = tree.addNode(two, {13, 0, QStringLiteral("c")});
        QCOMPARE(shape(model), QStringLiteral("1 2(11(12) 13) 3 4"));
        // The persistent index is followed through the move, the rename and the removal below.
        const QPersistentModelIndex kept = model.indexOf(b);

        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        // a moves under c, then c moves to the top level and is placed after 4.
        QVERIFY(tree.moveNode(a, c));
        QVERIFY(tree.moveNode(c, nullptr));
        QVERIFY(!tree.moveNode(c, b));   // into its own subtree: nothing moves
        QCOMPARE(moved.size(), 2);
        QCOMPARE(shape(model), QStringLiteral("1 2 3 4 13(11(12))"));
        QCOMPARE(kept.data(ui::FolderTreeModel::FolderIdRole).toInt(), 12);   // followed the move

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        tree.setNodeData(b, {12, 0, QStringLiteral("renamed")});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(kept.data().toString(), QStringLiteral("renamed"));

        // Removing a takes b with it, which invalidates the kept index.
        tree.removeNode(a);
        QCOMPARE(shape(model), QStringLiteral("1 2 3 4 13"));
        QVERIFY(!kept.isValid());
        QCOMPARE(resets.size(), 1);   // no change above was a reset

        // Shown texts, the default folder's font, what may be edited and dragged.
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("新收集的文档"));
        QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("每日必读"));
        QCOMPARE(model.index(3, 0).data(Qt::EditRole).toString(), QStringLiteral("stored"));
        try {
            settings.setDefaultDirId(13);   // no cabinet: kept in memory, then the error
        } catch (...) {
        }
        // Folder 13, set as the default above, sits in row 4 and is drawn both italic and bold.
        QVERIFY(model.index(4, 0).data(Qt::FontRole).value<QFont>().italic());
        QVERIFY(model.index(4, 0).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!model.index(0, 0).data(Qt::FontRole).isValid());
        // Rows 0 to 2 (folders 1, 2 and 3) may be neither renamed nor dragged. Rows 3 and 4
        // (folders 4 and 13) may be both.
        for (int row : {0, 1, 2})
            QVERIFY(!(model.flags(model.index(row, 0)) & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled)));
        for (int row : {3, 4}) {
            QVERIFY(model.flags(model.index(row, 0)) & Qt::ItemIsEditable);
            QVERIFY(model.flags(model.index(row, 0)) & Qt::ItemIsDragEnabled);
        }
        // The check role has a value only in check mode.
        QVERIFY(!model.index(0, 0).data(Qt::CheckStateRole).isValid());
        model.setCheckMode(true);
        QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    void commandRulesFollowTheSelectedFolder()
    {
        Cabinet f;
        QCOMPARE(shape(f.model()), QStringLiteral("1 2(%1(%2) %3) 3 4").arg(f.a).arg(f.b).arg(f.c));
        // Each case names the commands that must be enabled and those that must be disabled with
        // that folder selected. Folder 3 is the bin, and a is an ordinary folder.
        struct Case { int folder; const char *on, *off; };
        const QList<Case> cases = {
            {2, "cmFolderNewSub cmFolderDefaultDir cmFolderExpandAll cmFolderImport",
             "cmFolderNew cmFolderRename cmFolderDel cmFolderClearRecycle"},
            {4, "cmFolderNewSub", "cmFolderNew cmFolderRename cmFolderDel"},
            {f.a, "cmFolderNew cmFolderRename cmFolderDel cmFolderDefaultDir", "cmFolderClearRecycle"},
            {3, "cmFolderClearRecycle", "cmFolderDefaultDir cmFolderDel"},
        };
        for (const Case &c : cases) {
            f.folders().selectFolder(c.folder);
            // The failure text names the command and the folder.
            for (const QString &name : QString::fromLatin1(c.on).split(QLatin1Char(' ')))
                QVERIFY2(f.enabled(name), qPrintable(QStringLiteral("%1 on %2").arg(name).arg(c.folder)));
            for (const QString &name : QString::fromLatin1(c.off).split(QLatin1Char(' ')))
                QVERIFY2(!f.enabled(name), qPrintable(QStringLiteral("%1 off %2").arg(name).arg(c.folder)));
        }
        // The list area's tab active: no new folder, no rename.
        f.folders().selectFolder(f.a);
        // An extra tab made current moves the tree's own tab out of front.
        f.window.treeTabs()->addTab(new QWidget, QStringLiteral("x"));
        f.window.treeTabs()->setCurrentIndex(1);
        QVERIFY(!f.enabled(QStringLiteral("cmFolderNew")));
        QVERIFY(!f.enabled(QStringLiteral("cmFolderRename")));
        QVERIFY(f.enabled(QStringLiteral("cmFolderDel")));
    }

    void newFolderIsRenamedInPlace()
    {
        Cabinet f;
        f.folders().selectFolder(f.a);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderNewSub")));
        // a already holds b at child 0, so the new folder is child 1.
        TFolderNode *added = f.node(f.a)->child(1);
        QVERIFY(added);
        QCOMPARE(f.nameOf(added->data.id), QStringLiteral("新文件夹 ") + today());
        QCOMPARE(f.folders().currentFolderId(), added->data.id);
        // Renaming begins at once, and the delete command waits for it to end.
        QVERIFY(f.folders().renaming());
        QVERIFY(!f.enabled(QStringLiteral("cmFolderDel")));   // not while the name is edited

        // The lambda types into the view's editor and presses Return, then waits until renaming
        // ends. A QVERIFY failure inside returns only from the lambda.
        auto commit = [&](const QString &text) {
            auto *editor = f.view()->findChild<QLineEdit *>();
            QVERIFY(editor);
            editor->setText(text);
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(!f.folders().renaming());
        };
        // The spaces around the name are dropped, in the cabinet and in the view alike.
        commit(QStringLiteral("  notes  "));
        QCOMPARE(f.nameOf(added->data.id), QStringLiteral("notes"));
        QCOMPARE(f.model().indexOf(added).data().toString(), QStringLiteral("notes"));

        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderRename")));
        // A name of spaces only is refused, and the old name stays.
        commit(QStringLiteral("   "));
        QCOMPARE(f.nameOf(added->data.id), QStringLiteral("notes"));

        // A sibling of the same name on the same day; the protected folders refuse a new name.
        f.folders().selectFolder(f.a);
        // cmFolderNew with a selected adds a sibling under 2, after a and c. Escape keeps the
        // dated name.
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderNew")));
        QTest::keyClick(f.view()->findChild<QLineEdit *>(), Qt::Key_Escape);
        QCOMPARE(f.node(2)->child(2)->data.name, QStringLiteral("新文件夹 ") + today());
        // Folder 1 refuses a new name. Folder 4 stores one but keeps showing its fixed text.
        QVERIFY(!f.model().setData(f.model().indexOfFolder(1), QStringLiteral("x")));
        QVERIFY(f.model().setData(f.model().indexOfFolder(4), QStringLiteral("daily")));
        QCOMPARE(f.nameOf(4), QStringLiteral("daily"));
        QCOMPARE(f.model().indexOfFolder(4).data().toString(), QStringLiteral("每日必读"));
    }

    void deleteMovesToTheBinThenDeletesForGood()
    {
        Cabinet f;
        f.folders().selectFolder(f.a);
        // A folder outside the bin goes to the bin, folder 3, without a question.
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderDel")));
        QCOMPARE(f.parentOf(f.a), 3);
        QCOMPARE(f.node(f.a)->parent()->data.id, 3);
        QCOMPARE(f.folders().currentFolderId(), 2);   // the parent is selected

        f.folders().selectFolder(f.a);
        // Inside the bin the delete asks first. No leaves the folder there, and the question names
        // it.
        queueAnswer(QMessageBox::No);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderDel")));
        QCOMPARE(f.parentOf(f.a), 3);
        QVERIFY(ui::Dialogs::takeShown().join(QString()).contains(QStringLiteral("您确定要永久删除文件夹：a 吗?")));

        f.folders().selectFolder(f.a);
        // Yes removes a together with b and a's documents, and the bin becomes selected.
        queueAnswer(QMessageBox::Yes);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderDel")));
        QCOMPARE(f.parentOf(f.a), -1);
        QCOMPARE(f.parentOf(f.b), -1);
        QCOMPARE(f.docsIn(f.a), 0);
        QVERIFY(!f.node(f.a));
        QCOMPARE(f.folders().currentFolderId(), 3);
    }

    void keysOfTheTree()
    {
        Cabinet f;
        // Key events reach the view only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.view()->setFocus();

        // Shift+Delete deletes folder 4 for good once confirmed; folder 1 does not go at all.
        f.folders().selectFolder(4);
        queueAnswer(QMessageBox::Yes);
        QTest::keyClick(f.view(), Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(f.parentOf(4), -1);
        f.folders().selectFolder(1);
        QTest::keyClick(f.view(), Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(f.parentOf(1), 0);
        QCOMPARE(ui::Dialogs::unanswered(), 0);

        // A folder with no sub-folders hands the focus to the document list on Right.
        f.folders().selectFolder(f.c);
        QTest::keyClick(f.view(), Qt::Key_Right);
        QTRY_VERIFY(f.window.documents().view()->hasFocus());

        // Delete without Shift runs the delete command.
        f.view()->setFocus();
        f.folders().selectFolder(f.c);
        // A plain Delete on c, outside the bin, moves it into the bin without a question.
        QTest::keyClick(f.view(), Qt::Key_Delete);
        QCOMPARE(f.parentOf(f.c), 3);
    }

    void emptyingTheBinRemovesItsFoldersAndDocuments()
    {
        Cabinet f;
        f.folders().selectFolder(f.a);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderDel")));
        // A document placed straight in the bin must go too.
        const int loose = f.addDoc(3);
        f.folders().selectFolder(f.c);   // the bin is emptied whichever folder is shown
        f.folders().selectFolder(3);
        // No leaves the bin as it was. Yes removes its folders, the loose document and every
        // document below, then empties the document list.
        queueAnswer(QMessageBox::No);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderClearRecycle")));
        QCOMPARE(f.parentOf(f.a), 3);
        queueAnswer(QMessageBox::Yes);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderClearRecycle")));
        QCOMPARE(f.parentOf(f.a), -1);
        QCOMPARE(f.docsIn(3), 0);
        QCOMPARE(f.number(QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID = ?1"), loose), 0);
        QCOMPARE(f.node(3)->childCount(), 0);
        QCOMPARE(f.window.documents().model().count(), 0);
    }

    void clearingDocumentsActsOnTheSelectedFolderAndAsks()
    {
        Cabinet f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.folders().selectFolder(f.c);
        f.view()->setFocus();
        // Selected with the keyboard: the list has not caught up yet when the command runs.
        f.view()->setCurrentIndex(f.model().indexOfFolder(f.a));
        queueAnswer(QMessageBox::No);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderClearDoc")));
        QCOMPARE(f.docsIn(f.a), 3);
        // The question names the folder and its count of 3 documents.
        QVERIFY(ui::Dialogs::takeShown().join(QString()).contains(QStringLiteral("“a”中的 3 个文档")));
        // Once confirmed, the three documents go to the bin, and the list of a is emptied.
        queueAnswer(QMessageBox::Yes);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderClearDoc")));
        QCOMPARE(f.docsIn(f.a), 0);
        QCOMPARE(f.docsIn(3), 3);
        QCOMPARE(f.window.documents().model().count(), 0);

        // In the recycle bin, for good.
        f.folders().selectFolder(3);
        queueAnswer(QMessageBox::Yes);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderClearDoc")));
        QCOMPARE(f.docsIn(3), 0);
        QVERIFY(ui::Dialogs::takeShown().join(QString()).contains(QStringLiteral("永久删除")));
    }

    void defaultFolderIsMarkedAndNeverInTheBin()
    {
        Cabinet f;
        f.folders().selectFolder(f.b);
        // The default folder is drawn in italics.
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderDefaultDir")));
        QCOMPARE(f.settings.defaultDirId(), f.b);
        QVERIFY(f.model().indexOfFolder(f.b).data(Qt::FontRole).value<QFont>().italic());

        // Its parent goes to the bin: folder 1 becomes the default, as captures would find.
        f.folders().selectFolder(f.a);
        QVERIFY(f.actions().trigger(QStringLiteral("cmFolderDel")));
        // Folder 1 becomes the default and is drawn bold, while b loses its font.
        QCOMPARE(f.settings.defaultDirId(), 1);
        QVERIFY(f.model().indexOfFolder(1).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!f.model().indexOfFolder(f.b).data(Qt::FontRole).isValid());
        // With b in the bin, making it the default is refused, and folder 1 stays.
        f.folders().selectFolder(f.b);
        QVERIFY(!f.actions().trigger(QStringLiteral("cmFolderDefaultDir")));
        QCOMPARE(f.settings.defaultDirId(), 1);
    }

    void foldersAndDocumentsAreDroppedOnFolders()
    {
        Cabinet f;
        auto &m = f.model();
        // Dragging a gives a payload. The same payload is tried against several targets before the
        // real drop.
        QMimeData *dragA = m.mimeData({m.indexOfFolder(f.a)});
        QVERIFY(dragA);
        QVERIFY(!m.mimeData({m.indexOfFolder(2)}));   // protected folders are not dragged
        QVERIFY(!m.canDropMimeData(dragA, Qt::MoveAction, -1, -1, m.indexOfFolder(f.b)));   // its own sub-folder
        QVERIFY(!m.canDropMimeData(dragA, Qt::MoveAction, -1, -1, m.indexOfFolder(f.a)));
        QVERIFY(!m.canDropMimeData(dragA, Qt::MoveAction, 0, 0, m.indexOfFolder(f.c)));     // between folders
        // The drop moves a under c in the cabinet and in the tree alike.
        QVERIFY(f.drop(dragA, Qt::MoveAction, f.c));
        QCOMPARE(f.parentOf(f.a), f.c);
        QCOMPARE(f.node(f.a)->parent()->data.id, f.c);

        // A folder payload of another tree (or program) is ignored.
        TFolderTree other;
        ui::FolderTreeModel otherModel(other);
        // The other tree holds a node with b's id, yet its payload is refused, and b stays under
        // a.
        other.addNode(nullptr, {f.b, 0, QStringLiteral("b")});
        QVERIFY(!f.drop(otherModel.mimeData({otherModel.index(0, 0)}), Qt::MoveAction, 4));
        QCOMPARE(f.parentOf(f.b), f.a);

        // Documents: Ctrl copies and leaves the list; a plain drop moves and empties it.
        f.folders().selectFolder(f.a);
        QCOMPARE(f.window.documents().model().count(), 3);
        // A copy to folder 4 adds three documents there, while a keeps its three and the list of a
        // is unchanged.
        QVERIFY(f.drop(f.docPayload(f.docs), Qt::CopyAction, 4));
        QCOMPARE(f.docsIn(4), 3);
        QCOMPARE(f.docsIn(f.a), 3);
        QCOMPARE(f.window.documents().model().count(), 3);
        // Moving two of the three to b leaves one in a and one row in the list.
        QVERIFY(f.drop(f.docPayload(f.docs.mid(0, 2)), Qt::MoveAction, f.b));
        QCOMPARE(f.docsIn(f.b), 2);
        QCOMPARE(f.docsIn(f.a), 1);
        QCOMPARE(f.window.documents().model().count(), 1);
    }

    void folderAddedElsewhereAppearsUnderItsParent()
    {
        Cabinet f;
        // The folder is written to the cabinet under c. Only the notice makes the tree pick it up.
        const int added = createFolder(f.db(), f.c, 3, QStringLiteral("dated"));
        Q_EMIT Notifier::instance().folderAdded(added);
        Q_EMIT Notifier::instance().folderAdded(added);   // told twice, shown once
        Q_EMIT Notifier::instance().folderAdded(9999);    // no such folder
        QCOMPARE(f.node(f.c)->childCount(), 1);
        // The new node carries the id, the value 3 and the name given to createFolder.
        QVERIFY(f.node(added)->data == (TFolderItemData{added, 3, QStringLiteral("dated")}));
        // The parent is expanded so the new folder is in view.
        QVERIFY(f.view()->isExpanded(f.model().indexOfFolder(f.c)));
    }

    void chooserInSingleMode()
    {
        Cabinet f;
        // These starting values must be overwritten when the chooser is accepted and kept when it
        // is cancelled.
        int id = 77;
        QString path = QStringLiteral("kept");
        // "确认" at once answers the first folder.
        ui::Dialogs::queueDialog([](QDialog &d) {
            return d.findChild<QPushButton *>(QStringLiteral("btnOK"))->isEnabled() ? QDialog::Accepted : QDialog::Rejected;
        });
        // OK is enabled at once, because a folder is already current when the chooser opens:
        // folder 1.
        QVERIFY(ui::FolderChooser::chooseFolder(&f.window, f.window.folderTree(), &id, &path, &f.db()));
        QCOMPARE(id, 1);
        QCOMPARE(path, QStringLiteral("/新收集的文档/"));

        ui::Dialogs::queueDialog([](QDialog &d) {
            auto *view = d.findChild<QTreeView *>(QStringLiteral("trvDir"));
            // Row 0 under top-level row 1 (folder 2) is a. The path is built from the shown names
            // down to it.
            view->setCurrentIndex(view->model()->index(0, 0, view->model()->index(1, 0)));
            d.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            return d.result();
        });
        QVERIFY(ui::FolderChooser::chooseFolder(&f.window, f.window.folderTree(), &id, &path, &f.db()));
        QCOMPARE(id, f.a);
        QCOMPARE(path, QStringLiteral("/我的收藏/a/"));

        // Escape, Enter and "取消" all cancel; the caller keeps its folder.
        for (const auto &close : QList<std::function<void(QDialog &)>>{
                 [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); },
                 [](QDialog &d) { QTest::keyClick(d.findChild<QTreeView *>(), Qt::Key_Return); },
                 [](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click(); }}) {
            // Each way of closing is tried after a different folder is made current. The call
            // passes no connection here.
            ui::Dialogs::queueDialog([close](QDialog &d) {
                d.findChild<QTreeView *>()->setCurrentIndex(d.findChild<QTreeView *>()->model()->index(2, 0));
                close(d);
                return d.result();
            });
            QVERIFY(!ui::FolderChooser::chooseFolder(&f.window, f.window.folderTree(), &id, &path));
            QCOMPARE(id, f.a);
        }
    }

    void chooserInCheckMode()
    {
        Cabinet f;
        // The list mixes c, an unknown id, a non-number and a.
        QStringList checked{QString::number(f.c), QStringLiteral("999"), QStringLiteral("x"), QString::number(f.a)};
        QStringList seen;
        ui::Dialogs::queueDialog([&](QDialog &d) {
            auto &chooser = static_cast<ui::FolderChooser &>(d);
            seen = chooser.checkedFolders();
            auto *view = d.findChild<QTreeView *>(QStringLiteral("trvDir"));
            // Row 3 at the top level is folder 4.
            view->model()->setData(view->model()->index(3, 0), Qt::Checked, Qt::CheckStateRole);
            return QDialog::Accepted;
        });
        QVERIFY(ui::FolderChooser::chooseFolders(&f.window, f.window.folderTree(), &checked));
        // The chooser checked only the folders that exist, in tree order, so 999 and "x" are
        // dropped.
        QCOMPARE(seen, (QStringList{QString::number(f.a), QString::number(f.c)}));
        // Accepting gives the checked folders in tree order, with 4 last.
        QCOMPARE(checked, (QStringList{QString::number(f.a), QString::number(f.c), QStringLiteral("4")}));

        ui::Dialogs::queueDialog([](QDialog &d) {
            auto *view = d.findChild<QTreeView *>(QStringLiteral("trvDir"));
            view->model()->setData(view->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            return QDialog::Rejected;
        });
        // Cancelling returns false and leaves the caller's list as it was.
        QVERIFY(!ui::FolderChooser::chooseFolders(&f.window, f.window.folderTree(), &checked));
        QCOMPARE(checked.size(), 3);
    }

    // The panel stands on its context alone, without a main window: what it wants of the list
    // and the pane leaves as requests, and the documents of a folder come from the cabinet.
    void panelNeedsOnlyItsContext()
    {
        test::TestHome home;
        TGlobal settings;
        TdmData data;
        TFolderTree tree;
        TCabinetSession session(data, tree);
        // The session opens the current cabinet into a tree that no main window owns.
        session.openCabinetFile(TCabinetSession::ensureCurrentCabinet());
        ui::Dialogs::resetTestState();
        ui::Dialogs::setTestMode(true);
        QWidget frame;
        ui::ActionTable actions(&frame);
        ui::DocumentNotice notice;
        ui::PanelContext context(&data, tree, actions, notice, &frame);
        bool paneShown = true;
        // Whether the pane area is shown is asked of this lambda, so the test can change it at
        // will.
        context.setPaneAreaShown([&] { return paneShown; });
        ui::FolderPanel panel(context);
        // Nothing takes the view as a child here, so the test owns it.
        const std::unique_ptr<QWidget> view(panel.view());   // no frame takes it here

        const int a = createFolder(data.connection(), 2, 0, QStringLiteral("a"));
        QList<int> docs;
        for (int i = 0; i < 2; ++i) {
            docs << data.docIds().next();
            Statement st(data.connection(), QStringLiteral(
                "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FFormat, FFrom, FPath, FLabel, FCreateTime, "
                "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
                "VALUES (?1, ?2, 'doc', '.htm', 1, '', '', 0, 45000.5, 45000.5, 0, '', 0, 6, 0, '', x'00', '')"));
            st.bindAll(docs.last(), a).exec();
        }
        // The refresh brings folder a into the panel's model.
        QVERIFY(actions.trigger(QStringLiteral("cmFolderRefresh")));
        QVERIFY(panel.model().indexOfFolder(a).isValid());
        panel.view()->show();
        QVERIFY(QTest::qWaitForWindowActive(panel.view()));
        panel.selectFolder(a);
        panel.treeView()->setFocus();

        // The frame's arrangement is the context's to answer.
        actions.updateNow();
        // cmFolderNewSub follows the context's answer about the pane area.
        QVERIFY(actions.action(QStringLiteral("cmFolderNewSub"))->isEnabled());
        paneShown = false;
        actions.updateNow();
        QVERIFY(!actions.action(QStringLiteral("cmFolderNewSub"))->isEnabled());

        QSignalSpy refill(&context, &ui::PanelContext::folderShowRequested);
        QSignalSpy cleared(&context, &ui::PanelContext::paneClearRequested);
        QSignalSpy removed(&notice, &ui::DocumentNotice::documentsRemoved);
        // Confirmed, clearing a sends the removed ids in one notice. It asks once for the pane to
        // be cleared and once for a to be shown again.
        queueAnswer(QMessageBox::Yes);
        QVERIFY(actions.trigger(QStringLiteral("cmFolderClearDoc")));
        QCOMPARE(removed.size(), 1);
        QList<int> gone = removed.at(0).at(0).value<QList<int>>();
        // The ids are sorted before comparing, so the order of the notice does not matter.
        std::sort(gone.begin(), gone.end());
        QCOMPARE(gone, docs);
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(refill.size(), 1);
        QCOMPARE(refill.at(0).at(0).toInt(), a);
        Statement left(data.connection(), QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"));
        left.bind(1, a);
        QVERIFY(left.step());
        QCOMPARE(left.intValue(0), 0);

        // Right on a folder without subfolders hands the keyboard to the list.
        QSignalSpy toList(&context, &ui::PanelContext::listFocusRequested);
        // With no list present, Right on a folder without sub-folders becomes a single request on
        // the context.
        QTest::keyClick(panel.treeView(), Qt::Key_Right);
        QCOMPARE(toList.size(), 1);
        // No fixture destructor runs here, so test mode is switched off by hand.
        ui::Dialogs::setTestMode(false);
    }

    void everyTextHasAnEnglishEntry()
    {
        Cabinet f;
        const QString english = test::programDir() + QStringLiteral("language/English.ini");
        // The chooser alone must have every text covered.
        ui::FolderChooser chooser(f.window.folderTree());
        QCOMPARE(ui::LanguageWalker::untranslated(&chooser, english), QStringList());
        QStringList ours;
        // Only the main window's folder commands and the folder menu count toward this test. Other
        // untranslated names are left to other tests.
        for (const QString &name : ui::LanguageWalker::untranslated(&f.window, english)) {
            if (name.startsWith(QLatin1String("cmFolder")) || name == QLatin1String("mnuFolder"))
                ours << name;
        }
        QCOMPARE(ours, QStringList());
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUiTree)
#include "tst_ui_tree.moc"
