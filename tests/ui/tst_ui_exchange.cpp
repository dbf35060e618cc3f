// The import and export wizards: the progress window and its Stop, the other cabinet's password
// and layout test, and a target that is the open cabinet under another name.
#include "TestHome.h"
#include "../exchange/WarcFixture.h"
#include "core/Global.h"
#include "core/LongWork.h"
#include "core/Language.h"
#include "store/CabinetMaintenance.h"
#include "store/CabinetSession.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "store/vfs/PageCipher.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/exchange/CabinetChoice.h"
#include "ui/exchange/ExchangeCommands.h"
#include "ui/exchange/ExchangeRunner.h"
#include "ui/exchange/ExportWizard.h"
#include "ui/exchange/ImportWizard.h"
#include "ui/exchange/ProgressWindow.h"
#include "ui/exchange/WarcImportRun.h"
#include "ui/list/DocListPanel.h"
#include "ui/list/DocListView.h"
#include "ui/common/LanguageWalker.h"
#include "ui/options/OptionsDialog.h"
#include "ui/main/MainWindow.h"
#include "ui/tree/FolderPanel.h"
#include "ui/tree/FolderTreeModel.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QRadioButton>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

using namespace kestrum;
namespace Dialogs = ui::Dialogs;

namespace {

// Appends document DOCID to FOLDER with two resources: one of its own and one the documents of
// the fixture share.
void addDoc(Connection &c, int docId, int folder, int ownRes, int sharedRes)
{
    // The columns other than id, folder, name and content are the same for every document the
    // fixture adds: a '.htm' page of format 1 with fixed times, state and empty text fields.
    Statement doc(c, QStringLiteral(
        "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FFormat, FFrom, FPath, FLabel, FCreateTime, "
        "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
        "VALUES (?1, ?2, ?3, '.htm', 1, '', '', 0, 45000.5, 45000.5, 0, '', 0, 6, 0, '', ?4, '')"));
    // bindAll fills ?1 to ?4 in order, so the name reads "doc <id>", e.g. "doc 7" for document 7.
    doc.bindAll(docId, folder, QStringLiteral("doc %1").arg(docId), QByteArray("<img src=\"temp.files/p.gif\">"))
        .exec();
    // Two passes per document: first its own resource, whose source URL carries the document id
    // and so differs each time, then the shared one, whose id and URL are the same for every
    // document.
    for (const auto &[id, from] : {std::pair{ownRes, QStringLiteral("http://x/own%1.gif").arg(docId)},
                                   std::pair{sharedRes, QStringLiteral("http://x/shared.gif")}}) {
        // OR IGNORE lets each document pass the same shared FResID; only the first insert stores
        // it and later ones are skipped instead of failing on the key. With three documents TRes
        // gets four rows: three own and one shared.
        Statement res(c, QStringLiteral("INSERT OR IGNORE INTO TRes (FResID, FResType, FFrom, FRes) VALUES (?1, 1, ?2, x'4749')"));
        res.bindAll(id, from).exec();
        // Each document gets exactly two TDep rows, the count verifyWholeDocuments later expects
        // for each copy.
        Statement dep(c, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
        // Names use a backslash and the resource id, e.g. resource 20 is linked as
        // temp.files\20.gif.
        dep.bindAll(docId, id, QStringLiteral("temp.files\\%1.gif").arg(id)).exec();
    }
}

// Makes FOLDER the focused folder of a wizard's cabinet tree.
void focusFolder(QTreeView *view, int folder)
{
    // The cast holds only while the wizard's tree carries a FolderTreeModel; indexOfFolder is what
    // maps a folder id to its row.
    auto *model = static_cast<ui::FolderTreeModel *>(view->model());
    const QModelIndex index = model->indexOfFolder(folder);
    // The parent is expanded first so the folder's row is shown before it becomes the current one.
    view->expand(index.parent());
    // The current index is what the wizard's focusedFolder() reports, as the tests check right
    // after this call.
    view->setCurrentIndex(index);
}

// Returns the first column of the first row as an int, binding ARG to ?1 only when it is valid; a
// query with no row gives -1, which the folder lookups catch with "copy > 0".
int number(Connection &c, const QString &sql, const QVariant &arg = {})
{
    Statement st(c, sql);
    if (arg.isValid())
        st.bindVariant(1, arg);
    return st.step() ? st.intValue(0) : -1;
}

// The main window on the default cabinet with folder "a" (DOCS documents) below 我的收藏.
struct Session
{
    // Members are built in declaration order, so the data module exists before the window that is
    // handed its address, and is destroyed after it.
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    ui::MainWindow window{&data};
    // Id of folder "a", set in the constructor; it is the source or target of most wizards below.
    int a = 0;

    // DOCS is the number of documents put in "a": the tests use 12, 3, 1 and 0, the last so that
    // counts in "a" afterwards are only of imported documents.
    explicit Session(int docs = 3)
    {
        // Done before the window is prepared, so every dialog the session shows goes through the
        // queued answers the tests set up with queueDialog and queueAnswer.
        Dialogs::resetTestState();
        Dialogs::setTestMode(true);
        ui::installExchangeWindows(window.context());
        window.prepare();
        // Folder "a" is written straight to the open cabinet's database, under parent 2.
        a = createFolder(db(), 2, 0, QStringLiteral("a"));
        // The shared id is drawn once before the loop; each document then draws its own document
        // and resource ids from the data module's generators, so ids the program hands out later
        // stand past them.
        const int shared = data.resIds().next();
        for (int i = 0; i < docs; ++i)
            addDoc(db(), data.docIds().next(), a, data.resIds().next(), shared);
        // The rows were written behind the window's back; the refresh makes the main folder tree
        // show the new folder.
        window.actions().trigger(QStringLiteral("cmFolderRefresh"));
    }
    // The worker hook is set through the class, not a wizard, so it outlives the wizard; a hook
    // left set would still hold references to the semaphores of a test that has ended.
    ~Session()
    {
        ui::ExchangeRunner::setWorkerHook({});
        Dialogs::setTestMode(false);
    }
    // The open cabinet's connection, the one the main window works on.
    Connection &db() { return data.connection(); }

    // A new cabinet holding folder 50 "src" with three documents; protected when PASSWORD is set.
    QString otherCabinet(const QString &name, const QString &password = QString())
    {
        // The file is placed in the test home, so each session gets its own.
        const QString path = home.file(name);
        // The template gives the new file the cabinet layout; folder 50 is then created with that
        // fixed id, so tests can focus it by number.
        TCabinetSession::copyTemplate(path);
        Connection c;
        c.open(path);
        createFolderWithId(c, 50, 2, 0, QStringLiteral("src"));
        // Documents 1 to 3 get own resources 10, 20 and 30 and share resource 1000.
        for (int doc = 1; doc <= 3; ++doc)
            addDoc(c, doc, 50, doc * 10, 1000);
        // The password is set only after the folder and documents are written, with the minimal
        // key derivation parameters of KdfParams.
        if (!password.isEmpty())
            changeCabinetPassword(c, QString(), password, cabvfs::KdfParams::minimal());
        // The local connection is destroyed as the function returns, so the wizard opens the file
        // on its own.
        return path;
    }
};

// The spy is attached before anything is checked; it is new and so empty here, which makes the
// early false come whenever the wizard is not running, such as when a trigger refused to start a
// run.
bool waitForRun(ui::ExchangeWizard &wizard, QList<QVariant> *result = nullptr)
{
    QSignalSpy finished(&wizard, &ui::ExchangeWizard::runFinished);
    if (!wizard.isRunning() && finished.isEmpty())
        return false;
    // Waits at most 20 seconds for runFinished.
    if (!finished.wait(20000))
        return false;
    // The signal's arguments: the tests read at(0) as error text, empty on success, and at(1) as a
    // TExchangeCounts.
    if (result)
        *result = finished.takeFirst();
    return true;
}

// Every copied document has both its resource links and each link names a stored resource.
void verifyWholeDocuments(Connection &c, int folder)
{
    // For each document of FOLDER the subquery counts TDep rows whose resource exists in TRes; a
    // link naming an absent resource is not counted, so such a document shows a count other than 2
    // and the total is above 0.
    QCOMPARE(number(c, QStringLiteral("SELECT count(*) FROM TDoc d WHERE FDirID = ?1 AND "
                                      "(SELECT count(*) FROM TDep p JOIN TRes r ON r.FResID = p.FResID "
                                      " WHERE p.FDocID = d.FDocID) <> 2"),
                    folder),
             0);
}

} // namespace

// Each test builds its own Session, so cabinets, folders and queued dialog answers are not shared
// between tests.
class TestUiExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Twelve documents are exported; the worker is held after five while Stop is pressed, and only
    // those five arrive, each with both resources.
    void exportStoppedHalfWayLeavesWholeDocuments()
    {
        Session s(12);
        const QString other = s.otherCabinet(QStringLiteral("other.cbt"));
        ui::ExportWizard wizard(s.window.context(), s.a);
        QVERIFY(wizard.cabinet().open(other));
        QCOMPARE(wizard.cabinet().focusedFolder(), 1);   // the first top-level folder

        // The engine waits at its sixth document until the test pressed Stop.
        QSemaphore reached, released;
        // The hook receives the running counts; at five done documents it signals "reached" and
        // blocks on "released", so the worker stands still between the fifth and sixth document
        // while the test presses Stop.
        ui::ExchangeRunner::setWorkerHook([&](const TExchangeCounts &counts) {
            if (counts.docsDone == 5) {
                reached.release();
                released.acquire();
            }
        });
        // The trigger returns while the run goes on: it is already running and its command is
        // disabled.
        QVERIFY(wizard.actions().trigger(QStringLiteral("cmExportToDB")));
        QVERIFY(wizard.isRunning());
        QVERIFY(!wizard.actions().action(QStringLiteral("cmExportToDB"))->isEnabled());
        // The 20 second limit turns a run that never reaches five documents into a failure rather
        // than a hang.
        QVERIFY(reached.tryAcquire(1, 20000));
        auto *progress = wizard.findChild<QWidget *>(QStringLiteral("frmExportDB"));
        QVERIFY(progress && progress->isVisible());
        // Stop is clicked while the worker is held, and released only afterwards, so the stop is
        // seen before the sixth document is started.
        progress->findChild<QPushButton *>(QStringLiteral("btnStop"))->click();
        released.release();
        QList<QVariant> result;
        QVERIFY(waitForRun(wizard, &result));
        // An empty error text: a stopped run is not reported as an error.
        QVERIFY(result.at(0).toString().isEmpty());
        const auto counts = result.at(1).value<TExchangeCounts>();
        QVERIFY(counts.cancelled);
        QCOMPARE(counts.docsDone, 5);
        // QTRY because the progress window goes away some time after the run ends, not at once.
        QTRY_VERIFY(!wizard.findChild<QWidget *>(QStringLiteral("frmExportDB")));

        // A connection of its own on the target file, to read what the export wrote.
        Connection target;
        target.open(other);
        // The copy of "a" sits under folder 1, the target's focused folder.
        const int copy = number(target, QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID = 1 AND FDirName = 'a'"));
        QVERIFY(copy > 0);
        QCOMPARE(number(target, QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"), copy), 5);
        verifyWholeDocuments(target, copy);
        // The shared resource went over once.
        QCOMPARE(number(target, QStringLiteral("SELECT count(*) FROM TRes WHERE FFrom = 'http://x/shared.gif'")), 1);
        // The export command is enabled again once the run has ended.
        QVERIFY(wizard.actions().action(QStringLiteral("cmExportToDB"))->isEnabled());
    }

    // A protected source cabinet opens only with the right password, and a cabinet of another
    // layout is refused without changing the choice.
    void importFromProtectedCabinetAfterPassword()
    {
        Session s;
        const QString locked = s.otherCabinet(QStringLiteral("locked.cbt"), QStringLiteral("secret"));
        const QString newer = s.otherCabinet(QStringLiteral("newer.cbt"));
        {
            Connection c;
            c.open(newer);
            // Raising the stored DBVer gives a cabinet of another layout; the block closes this
            // connection before the wizard opens the file.
            c.exec(QStringLiteral("UPDATE TSysParam SET FValue = '2.0.0' WHERE FName = 'DBVer'"));
        }

        // Folder 0 here means no target is chosen yet, as the three refused triggers below show.
        ui::ImportWizard wizard(s.window.context(), 0);
        QCOMPARE(wizard.folderId(), 0);
        // Without a target no import command is open, whatever the source.
        for (const char *name : {"cmImportFile", "cmImportDir", "cmImportDB"})
            QVERIFY(!wizard.actions().trigger(QLatin1String(name)));
        wizard.setFolder(s.a);

        // A wrong password is refused and nothing is chosen.
        Dialogs::queueDialog([](QDialog &d) {
            // The queued answer fills the password prompt that opening the protected cabinet
            // shows.
            d.findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("wrong"));
            return int(QDialog::Accepted);
        });
        QVERIFY(!wizard.cabinet().open(locked));
        QVERIFY(!wizard.cabinet().chosen());
        // The refusal's message is taken away, so the later check sees only messages shown after
        // this point.
        Dialogs::takeShown();

        Dialogs::queueDialog([](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
            return int(QDialog::Accepted);
        });
        QVERIFY(wizard.cabinet().open(locked));
        // The chosen source is a file other than the one the main window has open.
        QVERIFY(!wizard.cabinet().isOpenCabinet());
        QCOMPARE(wizard.folderId(), s.a);   // choosing a source keeps the target

        // A cabinet of another layout is refused, and the protected one stays the choice.
        QVERIFY(!wizard.cabinet().open(newer));
        // The expected text comes from the language entry ErrMsg_3 with the newer cabinet's
        // absolute path.
        QVERIFY(Dialogs::takeShown().join(QLatin1Char('\n')).contains(langArg("ErrMsg_3", {QFileInfo(newer).absoluteFilePath()})));
        QCOMPARE(wizard.cabinet().path(), QFileInfo(locked).absoluteFilePath());

        focusFolder(wizard.cabinet().view(), 50);
        QCOMPARE(wizard.cabinet().focusedFolder(), 50);
        // Imports folder 50 "src" of the protected cabinet into "a".
        QVERIFY(wizard.actions().trigger(QStringLiteral("cmImportDB")));
        QList<QVariant> result;
        QVERIFY(waitForRun(wizard, &result));
        QVERIFY2(result.at(0).toString().isEmpty(), qPrintable(result.at(0).toString()));

        // The import creates a folder named "src" under "a"; its three documents arrive with both
        // resources each.
        const int copy = number(s.db(), QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID = ?1 AND FDirName = 'src'"), s.a);
        QVERIFY(copy > 0);
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"), copy), 3);
        verifyWholeDocuments(s.db(), copy);
        // The new folder shows in the main tree, and the program's generators moved past it.
        QVERIFY(findFolderNode(&s.window.folderTree(), copy));
        // The next document id is past the highest id in the cabinet, so a later capture cannot
        // take an imported id.
        QVERIFY(s.data.docIds().next() > number(s.db(), QStringLiteral("SELECT max(FDocID) FROM TDoc")));
    }

    // The target is the open cabinet reached through a symbolic link, and the copy goes into a
    // folder inside the tree being copied.
    void exportIntoTheOpenCabinetUnderAnotherName()
    {
        Session s;
        const int b = createFolder(s.db(), s.a, 0, QStringLiteral("b"));
        const QString alias = s.home.file(QStringLiteral("alias.cbt"));
        // QFile::link makes a symbolic link; the wizard has to see through it to the cabinet the
        // window already has open.
        QVERIFY(QFile::link(s.db().path(), alias));

        ui::ExportWizard wizard(s.window.context(), s.a);
        QVERIFY(wizard.cabinet().open(alias));   // no password prompt, no second connection
        QVERIFY(wizard.cabinet().isOpenCabinet());
        // No dialog waits for an answer, so no password prompt was shown.
        QCOMPARE(Dialogs::unanswered(), 0);
        // Into a folder of the tree being exported: the tree is read before anything is written.
        focusFolder(wizard.cabinet().view(), b);
        QCOMPARE(wizard.cabinet().focusedFolder(), b);

        // Counts every document in the cabinet, not only those in "a".
        const int docsBefore = number(s.db(), QStringLiteral("SELECT count(*) FROM TDoc"));
        QVERIFY(wizard.actions().trigger(QStringLiteral("cmExportToDB")));
        QList<QVariant> result;
        QVERIFY(waitForRun(wizard, &result));
        QVERIFY2(result.at(0).toString().isEmpty(), qPrintable(result.at(0).toString()));
        // Exactly three more: the copies of the documents in "a". Copies written into "b" are not
        // copied a second time.
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDoc")), docsBefore + 3);
        // The copy of "a" is the only child of "b".
        const int copy = number(s.db(), QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID = ?1"), b);
        QVERIFY(copy > 0);
        verifyWholeDocuments(s.db(), copy);
        // Captures after the copy never reuse its identifiers.
        const int highest = number(s.db(), QStringLiteral("SELECT max(FDocID) FROM TDoc"));
        QVERIFY(s.data.docIds().next() > highest);
        // The folder generator is also past the copied folder.
        QVERIFY(s.data.folderIds().next() > copy);
    }

    // Both folder commands hand the selected folder to their wizard; the queued answers read it
    // and reject, so nothing runs.
    void wizardsOpenFromTheFolderCommands()
    {
        Session s;
        s.window.folders().selectFolder(s.a);
        int source = -1, target = -1;
        // The queued callback receives the wizard as a QDialog, hence the cast to read its
        // folderId.
        Dialogs::queueDialog([&](QDialog &d) {
            source = static_cast<ui::ExchangeWizard &>(d).folderId();
            return int(QDialog::Rejected);
        });
        // The command is triggered under the name it is registered with.
        QVERIFY(s.window.actions().trigger(QStringLiteral("cmFolderExprot")));
        Dialogs::queueDialog([&](QDialog &d) {
            target = static_cast<ui::ExchangeWizard &>(d).folderId();
            return int(QDialog::Rejected);
        });
        QVERIFY(s.window.actions().trigger(QStringLiteral("cmFolderImport")));
        QCOMPARE(source, s.a);
        QCOMPARE(target, s.a);
    }

    // A directory is imported without subfolders, then exported back to disk.
    void importDirectoryAndExportToDisk()
    {
        Session s;
        QTemporaryDir disk;
        QDir(disk.path()).mkpath(QStringLiteral("in/sub"));
        // Four files: two to be taken, one with the .xyz suffix and one in a subfolder.
        for (const QString &name : {QStringLiteral("in/one.txt"), QStringLiteral("in/two.htm"), QStringLiteral("in/skip.xyz"),
                                    QStringLiteral("in/sub/three.txt")}) {
            QFile f(disk.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("text");
        }
        ui::ImportWizard importer(s.window.context(), s.a);
        auto *dir = importer.findChild<QLineEdit *>(QStringLiteral("txtDir"));
        // A path that does not exist is refused before any run starts.
        dir->setText(disk.filePath(QStringLiteral("nowhere")));
        QVERIFY(!importer.actions().trigger(QStringLiteral("cmImportDir")));   // not a directory
        dir->setText(disk.filePath(QStringLiteral("in")));
        // The box named txtSubDir is the include-subfolders choice; unchecked, "sub" and its file
        // stay out.
        importer.findChild<QCheckBox *>(QStringLiteral("txtSubDir"))->setChecked(false);
        QVERIFY(importer.actions().trigger(QStringLiteral("cmImportDir")));
        QVERIFY(waitForRun(importer));
        const int in = number(s.db(), QStringLiteral("SELECT FDirID FROM TDirectory WHERE FPDirID = ?1 AND FDirName = 'in'"), s.a);
        // Two documents, one.txt and two.htm, and no child folder.
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"), in), 2);
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDirectory WHERE FPDirID = ?1"), in), 0);
        QVERIFY(findFolderNode(&s.window.folderTree(), in));

        ui::ExportWizard exporter(s.window.context(), in);
        // Refused while no output directory is named.
        QVERIFY(!exporter.actions().trigger(QStringLiteral("cmExportToDisk")));
        exporter.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(disk.filePath(QStringLiteral("out")));
        // The output directory is made before the run.
        QDir().mkpath(disk.filePath(QStringLiteral("out")));
        QVERIFY(exporter.actions().trigger(QStringLiteral("cmExportToDisk")));
        QVERIFY(waitForRun(exporter));
        // The export writes the folder as a subdirectory "in" holding its two documents as files.
        QCOMPARE(QDir(disk.filePath(QStringLiteral("out/in"))).entryList(QDir::Files).size(), 2);
    }

    // A folder is exported to a web archive, overwritten with one document, then imported into a
    // new folder.
    void webArchiveOutAndBackIn()
    {
        Session s;
        QTemporaryDir disk;
        ui::ExportWizard exporter(s.window.context(), s.a);
        QVERIFY(!exporter.actions().trigger(QStringLiteral("cmExportToWarc")));   // no file named yet
        auto *fileField = exporter.findChild<QLineEdit *>(QStringLiteral("txtWarcFile"));
        // Named without a suffix; the export adds ".warc.gz".
        fileField->setText(disk.filePath(QStringLiteral("folder")));
        QVERIFY(exporter.actions().trigger(QStringLiteral("cmExportToWarc")));
        QVERIFY(waitForRun(exporter));
        const QString folderFile = disk.filePath(QStringLiteral("folder.warc.gz"));   // the suffix was added
        QVERIFY(QFileInfo(folderFile).size() > 0);

        // The documents selected in the list instead; a file there is replaced only on the user's word.
        const int first = number(s.db(), QStringLiteral("SELECT min(FDocID) FROM TDoc WHERE FDirID = ?1"), s.a);
        // Only the first document of "a" is to be exported this time.
        exporter.setSelectedDocuments({first});
        exporter.findChild<QRadioButton *>(QStringLiteral("rbWarcDocs"))->setChecked(true);
        fileField->setText(folderFile);
        // The overwrite question is answered No: the trigger returns true but no run starts and
        // the file stays.
        Dialogs::queueAnswer(QMessageBox::No);
        QVERIFY(exporter.actions().trigger(QStringLiteral("cmExportToWarc")));
        QVERIFY(!exporter.isRunning());
        // Answered Yes, the single-document archive replaces the folder archive.
        Dialogs::queueAnswer(QMessageBox::Yes);
        QVERIFY(exporter.actions().trigger(QStringLiteral("cmExportToWarc")));
        QVERIFY(waitForRun(exporter));

        // Back in: the archive is read through the progress window, then its documents stored.
        const int b = createFolder(s.db(), 2, 0, QStringLiteral("b"));
        // The import target is the new folder "b".
        ui::ImportWizard importer(s.window.context(), b);
        // Refused while no archive file is named.
        QVERIFY(!importer.actions().trigger(QStringLiteral("cmImportWarc")));
        importer.findChild<QLineEdit *>(QStringLiteral("txtWarcFile"))->setText(folderFile);
        QVERIFY(importer.actions().trigger(QStringLiteral("cmImportWarc")));
        QVERIFY(waitForRun(importer));
        // After the wizard's run the import goes on in a WarcImportRun; it may have ended already,
        // hence the branch.
        QVERIFY(importer.warcRun());
        if (importer.warcRun()->isRunning()) {
            QVERIFY(!importer.actions().action(QStringLiteral("cmImportWarc"))->isEnabled());
            QVERIFY(importer.actions().action(QStringLiteral("cmImportWarcStop"))->isEnabled());
            QSignalSpy ended(importer.warcRun(), &ui::WarcImportRun::finished);
            QVERIFY(ended.wait(20000));
        }
        // One document, since the archive was replaced by the single-document one.
        QCOMPARE(importer.warcRun()->report().documents, 1);
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"), b), 1);
        verifyWholeDocuments(s.db(), b);
        QVERIFY(importer.findChild<QPlainTextEdit *>(QStringLiteral("txtWarcReport"))->toPlainText().contains(QStringLiteral("导入文档 1 个")));
        QVERIFY(importer.actions().action(QStringLiteral("cmImportWarc"))->isEnabled());
        // The busy state is cleared once the import has ended.
        QVERIFY(!TBusyState::instance().isBusy());
    }

    // Stopping a web archive import lets the pages under way finish whole and starts no others.
    void webArchiveImportStopsBetweenPages()
    {
        // Zero documents in "a", so every document counted there afterwards was imported.
        Session s(0);
        QTemporaryDir disk;
        const QString file = disk.filePath(QStringLiteral("site.warc"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Thirty response records, one page each, named p0 to p29.
        for (int i = 0; i < 30; ++i) {
            const QByteArray n = QByteArray::number(i);
            f.write(test::warcRecord("response", "http://site.test/p" + n + ".html",
                                     test::httpResponse("<html><title>p" + n + "</title><body>page " + n + "</body></html>")));
        }
        f.close();
        ui::ImportWizard importer(s.window.context(), s.a);
        importer.findChild<QLineEdit *>(QStringLiteral("txtWarcFile"))->setText(file);
        QVERIFY(importer.actions().trigger(QStringLiteral("cmImportWarc")));
        QVERIFY(waitForRun(importer));
        // The wizard's run has finished but the archive import is still going, and the program is
        // marked busy.
        QVERIFY(importer.warcRun()->isRunning());
        QVERIFY(TBusyState::instance().isBusy());
        // Stop as the first page is stored: the pages under way end whole, no other starts.
        connect(importer.warcRun(), &ui::WarcImportRun::documentStored, &importer,
                [&] { importer.actions().trigger(QStringLiteral("cmImportWarcStop")); });
        // The spy is made before waiting, after the connection that presses Stop at the first
        // stored document.
        QSignalSpy ended(importer.warcRun(), &ui::WarcImportRun::finished);
        QVERIFY(ended.wait(20000));
        const TWarcImportReport &r = importer.warcRun()->report();
        QVERIFY(r.cancelled);
        // At least one page is stored, since Stop is pressed only once one has been, and fewer
        // than all thirty.
        QVERIFY(r.documents >= 1 && r.documents < 30);
        // The documents in "a" match the report's count, so no half-stored page is left.
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"), s.a), r.documents);
        QVERIFY(importer.findChild<QPlainTextEdit *>(QStringLiteral("txtWarcReport"))->toPlainText().contains(QStringLiteral("导入已被停止")));
        QVERIFY(!TBusyState::instance().isBusy());
    }

    // Closing the cabinet ends a web archive import while it runs.
    void closingTheCabinetEndsTheWebArchiveImport()
    {
        Session s(0);
        QTemporaryDir disk;
        const QString file = disk.filePath(QStringLiteral("site.warc"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 30; ++i)
            f.write(test::warcRecord("response", "http://site.test/p" + QByteArray::number(i) + ".html",
                                     test::httpResponse("<html><body>page</body></html>")));
        f.close();
        ui::ImportWizard importer(s.window.context(), s.a);
        importer.findChild<QLineEdit *>(QStringLiteral("txtWarcFile"))->setText(file);
        QVERIFY(importer.actions().trigger(QStringLiteral("cmImportWarc")));
        QVERIFY(waitForRun(importer));
        QVERIFY(importer.warcRun()->isRunning());
        QSignalSpy ended(importer.warcRun(), &ui::WarcImportRun::finished);
        // Right after the close the run is no longer running and not busy; its finished signal may
        // come later, hence the wait.
        s.window.closeCurrentCabinet();
        QVERIFY(!s.window.cabinetOpen());
        QVERIFY(!importer.warcRun()->isRunning());
        QVERIFY(!TBusyState::instance().isBusy());
        QVERIFY(ended.wait(5000));
        QVERIFY(importer.warcRun()->report().cancelled);
    }

    // A truncated record is counted as damaged and no document is made.
    void damagedWebArchiveIsReported()
    {
        Session s;
        QTemporaryDir disk;
        const QString file = disk.filePath(QStringLiteral("bad.warc"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The header announces 99999 bytes but only five follow, so the record is cut short.
        f.write("WARC/1.1\r\nWARC-Type: response\r\nContent-Length: 99999\r\n\r\nshort");
        f.close();
        ui::ImportWizard importer(s.window.context(), s.a);
        importer.findChild<QLineEdit *>(QStringLiteral("txtWarcFile"))->setText(file);
        QVERIFY(importer.actions().trigger(QStringLiteral("cmImportWarc")));
        QVERIFY(waitForRun(importer));
        // QTRY because the run may still be ending when the wizard's run finishes.
        QTRY_VERIFY(!importer.warcRun()->isRunning());
        QCOMPARE(importer.warcRun()->report().damaged, 1);
        QCOMPARE(importer.warcRun()->report().documents, 0);
        const QString report = importer.findChild<QPlainTextEdit *>(QStringLiteral("txtWarcReport"))->toPlainText();
        QVERIFY2(report.contains(QStringLiteral("损坏记录 1 个")), qPrintable(report));
    }

    // With the inline option checked, a large data: picture in an imported page is stored as a
    // resource.
    void inlinedPicturesBecomeResourcesWhenAsked()
    {
        Session s(0);
        QTemporaryDir disk;
        // Noise, so the picture stays larger than the limit once compressed.
        QImage image(64, 64, QImage::Format_RGB32);
        // A fixed seed gives the same noise, and so the same PNG size, on each run.
        QRandomGenerator noise(7);
        for (int i = 0; i < 64 * 64; ++i)
            image.setPixel(i % 64, i / 64, noise.generate() | 0xff000000u);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QVERIFY(buffer.data().size() > 4096);
        QFile page(disk.filePath(QStringLiteral("single.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body><img src=\"data:image/png;base64," + buffer.data().toBase64() + "\"></body></html>");
        page.close();

        ui::ImportWizard importer(s.window.context(), s.a);
        // The queued file name answers the file dialog that the Add button opens.
        Dialogs::queueFileNames({page.fileName()});
        importer.findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
        // The inline option, off until checked here.
        importer.findChild<QCheckBox *>(QStringLiteral("chkFileInline"))->setChecked(true);
        QVERIFY(importer.actions().trigger(QStringLiteral("cmImportFile")));
        QVERIFY(waitForRun(importer));
        const int doc = number(s.db(), QStringLiteral("SELECT FDocID FROM TDoc WHERE FDirID = ?1"), s.a);
        Statement st(s.db(), QStringLiteral("SELECT TRes.FRes FROM TDep JOIN TRes ON TRes.FResID = TDep.FResID WHERE TDep.FDocID = ?1"));
        st.bind(1, doc);
        QVERIFY(st.step());
        // The stored resource holds exactly the PNG bytes decoded from the page's base64.
        QCOMPARE(st.blobValue(0), buffer.data());
    }

    // Converting an MHT document adds a web page with its picture as a resource and keeps the
    // archive.
    void mhtDocumentConvertsToWebPage()
    {
        Session s(1);
        const int doc = number(s.db(), QStringLiteral("SELECT FDocID FROM TDoc WHERE FDirID = ?1"), s.a);
        // The archive's id comes from the generator, so it is higher than the existing document's.
        const int archive = s.data.docIds().next();
        Statement add(s.db(), QStringLiteral(
            "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FFormat, FFrom, FPath, FLabel, FCreateTime, FModifyTime, "
            "FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
            "VALUES (?1, ?2, 'saved', '.mht', 2, '', '', 0, 45000.5, 45000.5, 0, '', 0, 6, 0, '', ?3, '')"));
        add.bindAll(archive, s.a, QByteArray("Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n"
                                            "Content-Location: http://x/p.html\r\n\r\n<img src=\"i.gif\">\r\n--b\r\n"
                                            "Content-Type: image/gif\r\nContent-Location: http://x/i.gif\r\n\r\nGIF\r\n--b--\r\n"))
            .exec();
        // The list shows "a", so documents can be selected by id.
        s.window.documents().showFolder(s.a);
        ui::DocListView &list = *s.window.documents().view();

        list.selectDoc(doc);   // not an archive
        QVERIFY(s.window.actions().trigger(QStringLiteral("cmDocToHtml")));
        // The first document is not an MHT archive and is refused with a message.
        QVERIFY(Dialogs::takeShown().join(QLatin1Char('\n')).contains(QStringLiteral("不是 MHT")));

        list.selectDoc(archive);
        QVERIFY(s.window.actions().trigger(QStringLiteral("cmDocToHtml")));
        // The new page is the highest format-1 document in "a", above the archive since its id was
        // drawn later.
        const int page = number(s.db(), QStringLiteral("SELECT max(FDocID) FROM TDoc WHERE FDirID = ?1 AND FFormat = 1"), s.a);
        QVERIFY(page > archive);
        // The picture is linked under the name temp.files\i.gif.
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDep WHERE FDocID = ?1 AND FResName = 'temp.files\\i.gif'"), page), 1);
        // The archive is still there with its format unchanged.
        QCOMPARE(number(s.db(), QStringLiteral("SELECT count(*) FROM TDoc WHERE FDocID = ?1 AND FFormat = 2"), archive), 1);
        // The new page is listed and chosen.
        QCOMPARE(list.selectedDocIds(), QList<int>({page}));
    }

    // The English language file names every text of the four windows and applies to each.
    void englishCoversTheWindows()
    {
        Session s;
        // The language file is read from the program directory.
        const QString english = test::programDir() + QStringLiteral("language/English.ini");
        ui::ExportWizard exporter(s.window.context(), s.a);
        ui::ImportWizard importer(s.window.context(), s.a);
        ui::OptionsDialog options(s.window.context());
        ui::ProgressWindow progress(nullptr);
        // Each window is first checked for texts the file lacks, then the file is applied to it.
        for (QWidget *w : std::initializer_list<QWidget *>{&exporter, &importer, &options, &progress}) {
            QCOMPARE(ui::LanguageWalker::untranslated(w, english), QStringList());
            QVERIFY(ui::LanguageWalker::applyFile(w, english));
        }
        // After the English file is applied, the include-subfolders box shows its English text.
        QCOMPARE(importer.findChild<QCheckBox *>(QStringLiteral("txtSubDir"))->text(), QStringLiteral("Include sub-directories"));
    }
};

QTEST_MAIN(TestUiExchange)
#include "tst_ui_exchange.moc"
