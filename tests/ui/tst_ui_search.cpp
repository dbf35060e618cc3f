// The search windows on a real cabinet, driven by their controls and commands: a stored search
// edited and run again, a saved search renamed, exported and imported twice, a deletion that
// asks first, stopping a run, choosing a saved search while a run is busy, searching as the user
// types, and the searched words marked in a result shown.
#include "TestHome.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "search/SearchHistory.h"
#include "search/SearchPanel.h"
#include "store/Connection.h"
#include "store/DocListModel.h"
#include "store/Statement.h"
#include "store/Transaction.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LanguageWalker.h"
#include "ui/list/DocListPanel.h"
#include "ui/list/DocListView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SideWindows.h"
#include "ui/pane/DocumentPane.h"
#include "ui/search/SavedSearchTree.h"
#include "ui/search/SearchDialog.h"
#include "ui/search/SearchPage.h"
#include "ui/search/SearchWindows.h"
#include "ui/tree/FolderChooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using namespace kestrum;
using ui::Dialogs::queueDialog;

namespace {

// Each test builds its own Fixture. Members start in the order they are declared, so the window is
// built after the data object it is given, and it is destroyed before that object on the way out.
struct Fixture
{
    test::TestHome home;
    TGlobal settings;
    TdmData data;
    ui::MainWindow window {&data};
    // Stays null until the constructor finds the search windows. Every helper below uses it
    // without a check.
    ui::SearchWindows *search = nullptr;

    Fixture()
    {
        // Dialogs are routed to the test queue, and the queue starts cleared before the window is
        // prepared and could raise one.
        ui::Dialogs::setTestMode(true);
        ui::Dialogs::resetTestState();
        // The search windows are installed before prepare runs. The object that installing creates
        // is then found as a child of the window.
        ui::installSearchWindows(window);
        window.prepare();
        search = window.findChild<ui::SearchWindows *>();
        window.show();
    }

    Connection &conn() { return data.connection(); }
    // Tests assert on the result of trigger. It is false where the command does not run, as when
    // nothing is chosen in the tree or a run is busy.
    bool run(const char *action) { return window.actions().trigger(QLatin1String(action)); }
    TDocListModel &results() { return search->page().results(); }
    // Looks a control up by object name anywhere below IN. It gives null when nothing matches, and
    // callers use the result at once.
    template <typename T>
    T *control(QWidget *in, const char *name) { return in->findChild<T *>(QLatin1String(name)); }

    // Documents written straight into the table, in one transaction, numbered from FIRST.
    void addDocs(int first, const QStringList &titles)
    {
        // All rows are committed together by the commit at the end.
        Transaction tx(conn());
        // Every row goes into folder 1 with format 1 and state 6. ?4 fills both the create and the
        // modify time. The content is "<html>" followed by the title, so addDocs(10, {"apple
        // crumble"}) stores document 10 with the content "<html>apple crumble".
        Statement st(conn(), QStringLiteral("insert into TDoc (FDocID, FDirID, FDocName, FFormat, FContent, FState, "
                                            "FCreateTime, FModifyTime) values (?1, 1, ?2, 1, ?3, 6, ?4, ?4)"));
        const double now = toOleDate(QDateTime::currentDateTime());
        for (int i = 0; i < titles.size(); ++i) {
            // The one prepared statement is reset before each row's bindings.
            st.reset();
            st.bindAll(first + i, titles[i], QByteArray("<html>") + titles[i].toUtf8(), now);
            st.exec();
        }
        tx.commit();
    }
    // Ids start at 1000, so 20000 documents take ids 1000 to 20999 and the titles "many 0" to
    // "many 19999". This stays clear of the low ids that the tests give addDocs.
    void addManyDocs(int n)
    {
        QStringList titles;
        for (int i = 0; i < n; ++i)
            titles << QStringLiteral("many %1").arg(i);
        addDocs(1000, titles);
    }

    void waitForRun()
    {
        // The spy exists before the check, so a finish emitted from here on is caught. The run
        // gets up to 20 seconds.
        QSignalSpy finished(search, &ui::SearchWindows::runFinished);
        // Fails at once if no run is busy. QVERIFY leaves only this helper, but the failure is
        // still recorded for the test.
        QVERIFY(search->isRunning());
        QVERIFY(finished.wait(20000));
    }
    void standardSearch(const QString &words)
    {
        auto *field = control<QComboBox>(&search->page(), "cbSStrStd");
        field->setEditText(words);
        // Return in the standard box starts the run at once, without the typing pause.
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        waitForRun();
    }
    int saveResults(const QString &name)
    {
        // The queued handler answers the name prompt that cmSrhSave raises, then accepts it.
        queueDialog([name](QDialog &d) {
            static_cast<QInputDialog &>(d).setTextValue(name);
            return QDialog::Accepted;
        });
        // A refused save gives 0, the same as finding nothing.
        if (!run("cmSrhSave"))
            return 0;
        // The newest save is taken to have the highest FSID. In a fresh cabinet the first save
        // gives 2, as the tests check.
        Statement st(conn(), QStringLiteral("select max(FSID) from TSrhConstruction"));
        return st.step() ? st.intValue(0) : 0;
    }

    QStringList resultTitles()
    {
        QStringList titles;
        // Titles come in the model's row order.
        for (int r = 0; r < results().count(); ++r)
            titles << results().item(r).title;
        return titles;
    }
    QString param(int sid, const char *method)
    {
        // Every FParam row for the search and method is joined with '|'. The tests read the latest
        // run's criteria and result from FSID 0.
        Statement st(conn(), QStringLiteral("select group_concat(FParam, '|') from TSrhCmdStore where FSID=?1 and FMethod=?2"));
        st.bindAll(sid, QLatin1String(method));
        return st.step() ? st.textValue(0) : QString();
    }
    QStringList constructionNames()
    {
        QStringList names;
        // Ordered by FSID, so searches imported later come after the original.
        Statement st(conn(), QStringLiteral("select FName from TSrhConstruction order by FSID"));
        while (st.step())
            names << st.textValue(0);
        return names;
    }
    void chooseInTree(int sid)
    {
        // The tree's parent widget is its tab page, so that tab is brought forward before
        // choosing. chooseSearch fails when the id is not in the tree.
        window.treeTabs()->setCurrentWidget(search->tree().parentWidget());
        QVERIFY(search->tree().chooseSearch(sid));
    }
};

// Keystrokes that type TEXT, Chinese included (keyClicks takes ASCII only).
void typeText(QWidget *field, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class TestUiSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The flow is an advanced run, a save, choosing the saved search, editing it into a new run,
    // then running the stored one again.
    void storedSearchIsEditedAndRunAgain()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("apple pie"), QStringLiteral("apple tart"), QStringLiteral("banana")});

        // An advanced run from the dialog's own controls; the untouched exclude field's design
        // text is only a placeholder and excludes nothing.
        f.run("cmSrhDialog");
        ui::SearchDialog &dialog = f.search->dialog();
        // Index 1 is the advanced page of the dialog.
        f.control<QTabWidget>(&dialog, "pgcSearch")->setCurrentIndex(1);
        f.control<QComboBox>(&dialog, "cbSStrAdv")->setEditText(QStringLiteral("apple"));
        f.control<QPushButton>(&dialog, "btnAdvSearch")->click();
        // The dialog is already hidden when the click returns, before the run ends.
        QVERIFY(!dialog.isVisible());
        f.waitForRun();
        // "banana" is left out. The hits come in document order.
        QCOMPARE(f.resultTitles(), (QStringList{QStringLiteral("apple pie"), QStringLiteral("apple tart")}));
        QCOMPARE(SearchHistory::loadHistory(), QStringList{QStringLiteral("apple")});
        // The first status panel reports the run's time. Only a fixed unit string is looked for.
        QVERIFY(f.window.findChild<QLabel *>(QStringLiteral("stbMain_0"))->text().contains(QStringLiteral("毫秒")));

        const int sid = f.saveResults(QStringLiteral("apples"));
        QCOMPARE(sid, 2);
        QVERIFY(!f.run("cmSrhResearch"));   // nothing chosen in the tree yet
        // With the list emptied, the count of 2 after choosing proves that the stored result was
        // loaded back.
        f.results().clear();
        f.chooseInTree(sid);
        QCOMPARE(f.results().count(), 2);

        // Editing shows the stored criteria; running from the dialog starts a new search and
        // leaves the stored one as it was.
        QString shownWords;
        int shownPage = -1;
        // The handler runs when cmSrhEdit shows the dialog. It records what the dialog shows, then
        // types new words and clicks the advanced button itself.
        queueDialog([&](QDialog &d) {
            shownPage = f.control<QTabWidget>(&d, "pgcSearch")->currentIndex();
            auto *words = f.control<QComboBox>(&d, "cbSStrAdv");
            shownWords = words->currentText();
            words->setEditText(QStringLiteral("tart"));
            f.control<QPushButton>(&d, "btnAdvSearch")->click();
            return QDialog::Accepted;
        });
        QVERIFY(f.run("cmSrhEdit"));
        QCOMPARE(shownPage, 1);
        // The stored words come back with a trailing space.
        QCOMPARE(shownWords, QStringLiteral("apple "));
        f.waitForRun();
        QCOMPARE(f.resultTitles(), QStringList{QStringLiteral("apple tart")});
        // The new run is written under FSID 0. The saved search keeps its own words.
        QCOMPARE(f.param(0, "SRH_STR"), QStringLiteral("tart"));
        QCOMPARE(f.param(sid, "SRH_STR"), QStringLiteral("apple"));

        // Run again: the stored search's own criteria, its stored result replaced.
        f.addDocs(10, {QStringLiteral("apple crumble")});
        QVERIFY(f.run("cmSrhResearch"));
        f.waitForRun();
        QCOMPARE(f.results().count(), 3);
        // The stored result is the ascending list of hit ids, separated by commas.
        QCOMPARE(f.param(sid, "SRH_RESULT"), QStringLiteral("1,2,10"));
    }

    void readMarkOfAResultFollowsTheReadTimer()
    {
        Fixture f;
        f.addDocs(500, {QStringLiteral("alpha one"), QStringLiteral("alpha two")});
        f.standardSearch(QStringLiteral("alpha"));
        QCOMPARE(f.results().count(), 2);
        QVERIFY(!f.results().item(0).read);
        // With a read timer of 0, the mark has no delay to wait for.
        f.settings.readTimer = 0;
        // Emitting the pane's signal directly is enough for the result list to react.
        Q_EMIT f.window.pane().documentShown(f.results().item(0).docId);
        // The mark arrives through the event loop, so it is polled.
        QTRY_VERIFY(f.results().item(0).read);
        QVERIFY(!f.results().item(1).read);
    }

    void englishCoversTheSearchWindows()
    {
        Fixture f;
        const QString english = test::programDir() + QStringLiteral("language/English.ini");
        // The main window and the dialog are separate top-level widgets, so each is walked and
        // translated on its own.
        for (QWidget *w : std::initializer_list<QWidget *>{&f.window, &f.search->dialog()}) {
            const QStringList missing = ui::LanguageWalker::untranslated(w, english);
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
            QVERIFY(ui::LanguageWalker::applyFile(w, english));
        }
        ui::SearchDialog &dialog = f.search->dialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Document Search"));
        QCOMPARE(f.control<QComboBox>(&dialog, "cbSrhCrtTime")->itemText(7), QStringLiteral("This month"));
        QCOMPARE(f.control<QComboBox>(&dialog, "cbSStrAdv")->lineEdit()->placeholderText(), QStringLiteral("Text to find"));
        // Applying the file leaves the standard box empty rather than filling it with a caption.
        QCOMPARE(f.control<QComboBox>(&f.search->page(), "cbSStrStd")->currentText(), QString());
    }

    void folderRangeAndLabelBoxFollowTheirRules()
    {
        Fixture f;
        ui::SearchDialog &dialog = f.search->dialog();
        auto *location = f.control<QComboBox>(&dialog, "cbLocation");
        // The handler checks the given folders in the chooser and answers with ANSWER. Setting the
        // index does not emit activated, so the signal is emitted by hand to open the chooser.
        auto chooseRange = [&](const QStringList &folders, int answer) {
            queueDialog([folders, answer](QDialog &d) {
                static_cast<ui::FolderChooser &>(d).checkFolders(folders);
                return answer;
            });
            location->setCurrentIndex(1);
            Q_EMIT location->activated(1);
        };
        // Nothing checked would be a range that finds nothing: it means every folder.
        chooseRange({}, QDialog::Accepted);
        QCOMPARE(location->currentIndex(), int(TSearchForm::AllFolders));
        QCOMPARE(dialog.form().folders, QString());
        chooseRange({QStringLiteral("1")}, QDialog::Accepted);
        QCOMPARE(dialog.form().location, int(TSearchForm::ChosenFolders));
        // The chosen folder ids are kept as text.
        QCOMPARE(dialog.form().folders, QStringLiteral("1"));
        // Cancelled: every folder again, the chosen ones kept for next time.
        chooseRange({QStringLiteral("3")}, QDialog::Rejected);
        QCOMPARE(location->currentIndex(), int(TSearchForm::AllFolders));
        QCOMPARE(dialog.form().folders, QStringLiteral("1"));

        // Each change of the label box turns the include choice into the matching exclude one.
        auto *labels = f.control<QListWidget>(&dialog, "clbSrhLabel");
        // With item 3 checked and the include choice made, the form reads as every label but 3:
        // ten set and 3 clear. Switching to exclude leaves 3 as the only label set.
        labels->item(3)->setCheckState(Qt::Checked);
        f.control<QComboBox>(&dialog, "cbSrhLabel")->setCurrentIndex(TSearchForm::LabelInclude);
        TSearchForm form = dialog.form();
        QCOMPARE(std::count(form.labels.begin(), form.labels.end(), true), 10);
        QVERIFY(!form.labels[3]);
        f.control<QComboBox>(&dialog, "cbSrhLabel")->setCurrentIndex(TSearchForm::LabelExclude);
        form = dialog.form();
        QCOMPARE(std::count(form.labels.begin(), form.labels.end(), true), 1);
        QVERIFY(form.labels[3]);
    }

    void savedSearchIsRenamedExportedAndImportedTwice()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("kiwi")});
        f.standardSearch(QStringLiteral("kiwi"));
        // The first save in this fresh cabinet gets FSID 2.
        const int sid = f.saveResults(QStringLiteral("fruit"));
        QCOMPARE(sid, 2);
        f.chooseInTree(sid);

        // In place: the editor takes the new name; a quote is stored once in both tables.
        QVERIFY(f.run("cmSrhRename"));
        auto *editor = f.search->tree().findChild<QLineEdit *>();
        QVERIFY(editor);
        // Leading and trailing spaces are dropped, and the apostrophe is stored as one character.
        editor->setText(QStringLiteral("  Kiwi's  "));
        QTest::keyClick(editor, Qt::Key_Return);   // the view commits on its next pass
        // The commit comes later than the key press, so the check polls.
        QTRY_COMPARE(f.constructionNames(), QStringList{QStringLiteral("Kiwi's")});
        QCOMPARE(f.param(sid, "SRH_NAME"), QStringLiteral("Kiwi's"));

        // Exported without an extension: the file gets ".iss".
        const QString file = f.home.file(QStringLiteral("kiwi"));
        // The queued name answers the next file dialog.
        ui::Dialogs::queueFileName(file);
        QVERIFY(f.run("cmSrhExport"));
        QVERIFY(QFile::exists(file + QStringLiteral(".iss")));

        // Both imports read the same exported file. Each adds a new stored search with the same
        // name, which gives three names in all.
        for (int i = 0; i < 2; ++i) {
            ui::Dialogs::queueFileName(file + QStringLiteral(".iss"));
            QVERIFY(f.run("cmSrhImport"));
        }
        QCOMPARE(f.constructionNames(), (QStringList{QStringLiteral("Kiwi's"), QStringLiteral("Kiwi's"), QStringLiteral("Kiwi's")}));
        // With the saved search at 2, the imports take 3 and 4. The second import carries the
        // exported words.
        QCOMPARE(f.param(4, "SRH_STR"), QStringLiteral("kiwi"));
        QCOMPARE(f.search->tree().model()->rowCount(), 3);   // all at the top level
        QCOMPARE(ui::Dialogs::takeShown(), QStringList());   // nothing went wrong on the way
    }

    // The document commands and the status bar work on the list in front; a change made in
    // one list reaches the other.
    void commandsActOnTheListInFrontAndEveryListFollows()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("kiwi one"), QStringLiteral("plum"), QStringLiteral("kiwi two")});
        Statement(f.conn(), QStringLiteral("update TDoc set FFormat=0")).exec();   // plain text: saved as is
        ui::DocListPanel &folder = f.window.documents();
        // The folder list shows folder 1 with document 2 selected. The search that follows brings
        // its own page to the front.
        folder.showFolder(1);
        folder.view()->selectDoc(2);
        f.standardSearch(QStringLiteral("kiwi"));
        QCOMPARE(f.window.listTabs()->currentWidget(), &f.search->page());
        f.search->page().list()->selectDoc(3);

        const QString saved = f.home.file(QStringLiteral("saved.txt"));
        ui::Dialogs::queueFileName(saved);
        // The saved file holds document 3, the one selected in the list in front, and not document
        // 2 from the folder list. Its content carries its title, as addDocs wrote it.
        QVERIFY(f.run("cmDocSaveAs"));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("kiwi two"));

        f.window.refreshState();
        // The count panel reports the 2 results in front, not the 3 documents of folder 1.
        QCOMPARE(f.window.findChild<QLabel *>(QStringLiteral("stbMain_2"))->text(), langArg("MsgDocCount", {2}));

        // Deleting document 3 from the results also removes it from the folder list.
        QVERIFY(f.run("cmDocDel"));
        QCOMPARE(f.resultTitles(), QStringList{QStringLiteral("kiwi one")});
        QCOMPARE(folder.model().rowOfDoc(3), -1);

        // Back on the folder list, deleting document 1 there empties the search results too.
        f.window.listTabs()->setCurrentIndex(0);
        folder.view()->selectDoc(1);
        QVERIFY(f.run("cmDocDel"));
        QCOMPARE(f.results().count(), 0);
        // None of these commands raised a dialog.
        QCOMPARE(ui::Dialogs::takeShown(), QStringList());

        // The search window is the main window's, not one with its own task-bar entry.
        QCOMPARE(f.search->dialog().parentWidget(), &f.window);
        QVERIFY(f.search->dialog().isWindow());
    }

    void failedRenameInPlaceIsShownAndTheNameStays()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("kiwi")});
        f.standardSearch(QStringLiteral("kiwi"));
        const int sid = f.saveResults(QStringLiteral("fruit"));
        f.chooseInTree(sid);
        // The trigger aborts every update of TSrhConstruction with a known message, so the rename
        // fails in the store.
        Statement(f.conn(), QStringLiteral("create trigger refuse before update on TSrhConstruction "
                                           "begin select raise(abort, 'refused by the cabinet'); end")).exec();
        QVERIFY(f.run("cmSrhRename"));
        auto *editor = f.search->tree().findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("other"));
        QTest::keyClick(editor, Qt::Key_Return);
        QStringList shown;
        // Each poll appends what it takes, so a message taken on an earlier try still counts.
        QTRY_VERIFY((shown += ui::Dialogs::takeShown()).join(QLatin1Char('\n')).contains(QLatin1String("refused by the cabinet")));
        // The failed rename leaves the stored name as it was.
        QCOMPARE(f.constructionNames(), QStringList{QStringLiteral("fruit")});
    }

    void deletingASearchWithSearchesWithinItAsksFirst()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("plum"), QStringLiteral("plum jam")});
        f.standardSearch(QStringLiteral("plum"));
        const int parent = f.saveResults(QStringLiteral("plums"));
        f.chooseInTree(parent);

        // Within the results of the chosen search: saved beneath it.
        ui::SearchDialog &dialog = f.search->dialog();
        // Both checkboxes together make the next advanced run search within the results of the
        // chosen search. The controls are set without the dialog being opened.
        f.control<QComboBox>(&dialog, "cbSStrAdv")->setEditText(QStringLiteral("jam"));
        f.control<QCheckBox>(&dialog, "ckbSrhMore")->setChecked(true);
        f.control<QCheckBox>(&dialog, "ckbSrhResult")->setChecked(true);
        QVERIFY(f.run("cmSrhAdvanced"));
        f.waitForRun();
        QCOMPARE(f.resultTitles(), QStringList{QStringLiteral("plum jam")});
        const int child = f.saveResults(QStringLiteral("jam"));
        // The child search stores the parent's FSID as its parent.
        QCOMPARE(f.param(child, "SRH_PSRH"), QString::number(parent));

        f.chooseInTree(parent);
        // Answering No leaves both searches in place.
        ui::Dialogs::queueAnswer(QMessageBox::No);
        QVERIFY(f.run("cmSrhDelete"));
        QCOMPARE(f.constructionNames().size(), 2);
        ui::Dialogs::queueAnswer(QMessageBox::Yes);
        QVERIFY(f.run("cmSrhDelete"));
        QCOMPARE(f.constructionNames(), QStringList());
        // Once deleted, the child has no stored name left either.
        QCOMPARE(f.param(child, "SRH_NAME"), QString());

        // A search without searches within it goes without a question.
        f.standardSearch(QStringLiteral("plum"));
        f.chooseInTree(f.saveResults(QStringLiteral("again")));
        QVERIFY(f.run("cmSrhDelete"));
        QCOMPARE(f.constructionNames(), QStringList());
        // Nothing is left in the answer count, which backs up that no question was raised.
        QCOMPARE(ui::Dialogs::unanswered(), 0);
    }

    void stopEndsARunAndKeepsWhatItFound()
    {
        Fixture f;
        // 20000 matching documents keep the run busy long enough to be stopped midway.
        f.addManyDocs(20000);
        auto *start = f.control<QPushButton>(&f.search->page(), "btnSearch");
        auto *stop = f.control<QPushButton>(&f.search->page(), "btnSearchStop");
        f.control<QComboBox>(&f.search->page(), "cbSStrStd")->setEditText(QStringLiteral("many"));
        // The click starts the run and returns at once.
        start->click();
        QVERIFY(f.search->isRunning());
        // The stop button takes the start button's place while the run lasts.
        QVERIFY(stop->isVisible() && !start->isVisible());
        QVERIFY(!f.run("cmSrhStandant"));   // Enter does nothing while a run is busy
        QVERIFY(!f.run("cmSrhSave"));
        stop->click();
        // The run is still busy just after the click, and waitForRun requires that.
        f.waitForRun();
        QVERIFY(start->isVisible() && !stop->isVisible());
        // The run ended before every match was found.
        QVERIFY(f.results().count() < 20000);
        // What was shown is what was stored.
        const QString stored = f.param(0, "SRH_RESULT");
        // An empty string counts as 0, because splitting it gives one empty part.
        QCOMPARE(stored.isEmpty() ? 0 : int(stored.split(QLatin1Char(',')).size()), f.results().count());
    }

    void typingSearchesAfterAPauseAndEnterAtOnce()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("quince jam"), QStringLiteral("quiet"), QStringLiteral("中文页面")});
        // The many "many" documents make a later run last long enough to be interrupted.
        f.addManyDocs(20000);
        auto *box = f.control<QComboBox>(&f.search->page(), "cbSStrStd");
        QLineEdit *field = box->lineEdit();
        f.window.listTabs()->setCurrentWidget(&f.search->page());
        field->setFocus();
        QCOMPARE(f.window.focusWidget(), box);
        // The spy is made before any typing, so it counts every run the keystrokes cause.
        QSignalSpy finished(f.search, &ui::SearchWindows::runFinished);
        QTest::keyClicks(field, QStringLiteral("qui"));
        QVERIFY(!f.search->isRunning());   // not before the pause
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.size(), 1);      // one run for the three keystrokes
        // "qui" matches the two quince and quiet titles, not the Chinese one.
        QCOMPARE(f.resultTitles(), (QStringList{QStringLiteral("quince jam"), QStringLiteral("quiet")}));
        QCOMPARE(f.window.focusWidget(), box);   // the keyboard stays where the user types

        // A keystroke stops the run in flight; only the words in the box at last are searched.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("many"));
        // The run for "many" starts only after the pause, so it is polled for.
        QTRY_VERIFY(f.search->isRunning());
        // Only the finish of the run that replaces "many" is counted from here.
        finished.clear();
        // Four backspaces empty the box before the Chinese words are typed.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        typeText(field, QStringLiteral("中文"));
        QVERIFY(finished.wait(20000));
        // Only the last words were searched. The interrupted "many" run left no rows.
        QCOMPARE(f.resultTitles(), QStringList{QStringLiteral("中文页面")});

        // Enter runs at once, and the pause after the typing runs nothing more.
        finished.clear();
        typeText(field, QStringLiteral("页"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(f.search->isRunning());
        QVERIFY(finished.wait(20000));
        // The wait lasts past the typing pause, so a run started by the pause timer would show up
        // as a second finish.
        QTest::qWait(ui::SearchPage::kTypingPauseMs + 200);
        QVERIFY(!f.search->isRunning());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(f.resultTitles(), QStringList{QStringLiteral("中文页面")});
    }

    void aResultShownHasTheSearchedWordsMarked()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("apple pie with apple")});
        // Two calls give ids 1 and 2. Only document 1 contains the word, twice.
        f.addDocs(2, {QStringLiteral("plain")});
        f.standardSearch(QStringLiteral("apple"));
        QCOMPARE(f.results().count(), 1);
        ui::DocumentPane &pane = f.window.pane();
        // The browse page marks the hits once the page has loaded: every hit of the word.
        QList<int> found;
        // Every find on the browse page records its number of matches. A result of 2 means both
        // occurrences were marked.
        connect(pane.browser()->page(), &QWebEnginePage::findTextFinished, this,
            [&found](const QWebEngineFindTextResult &result) { found << result.numberOfMatches(); });
        // The list gets the focus before the document is picked from it.
        f.search->page().list()->setFocus();
        f.search->page().list()->selectDoc(1);
        QTRY_COMPARE(pane.shownDocId(), 1);
        QCOMPARE(pane.markedText(), QStringLiteral("apple"));
        QTRY_VERIFY_WITH_TIMEOUT(found.contains(2), 20000);
        QVERIFY(f.run("cmDocSource"));
        QPlainTextEdit *text = pane.textPage();
        // One extra selection is made for each occurrence of the word in the source text.
        QTRY_COMPARE(text->extraSelections().size(), 2);
        // F3 goes from hit to hit without the find bar.
        text->moveCursor(QTextCursor::Start);
        pane.findNext(false);
        QCOMPARE(text->textCursor().selectedText(), QStringLiteral("apple"));
        const int first = text->textCursor().position();
        pane.findNext(false);
        QVERIFY(text->textCursor().position() > first);
        // A document shown another way is not marked.
        pane.showDocument(2);
        QCOMPARE(pane.markedText(), QString());
        QVERIFY(f.run("cmDocSource"));
        // The source page shows the raw stored content.
        QTRY_COMPARE(text->toPlainText(), QStringLiteral("<html>plain"));
        QCOMPARE(text->extraSelections().size(), 0);
    }

    void choosingASavedSearchDuringARunStopsTheRunFirst()
    {
        Fixture f;
        f.addDocs(1, {QStringLiteral("quince")});
        f.standardSearch(QStringLiteral("quince"));
        // The search is saved while only document 1 exists, so its stored result holds just that
        // document.
        const int sid = f.saveResults(QStringLiteral("quinces"));
        f.addManyDocs(20000);

        f.window.treeTabs()->setCurrentWidget(f.search->tree().parentWidget());
        f.control<QComboBox>(&f.search->page(), "cbSStrStd")->setEditText(QStringLiteral("many"));
        // A standard run over the many documents is started from the page's box.
        QVERIFY(f.run("cmSrhStandant"));
        QVERIFY(f.search->isRunning());
        ui::SavedSearchTree &tree = f.search->tree();
        // The only saved search is the top row of the tree.
        const QModelIndex node = tree.model()->index(0, 0);
        // A real click on the row, so the choice goes through the view as a user's would.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(node).center());
        // The run was still busy when the row was chosen.
        f.waitForRun();
        // Only the chosen search's stored result: the run's rows never mix in.
        QCOMPARE(f.resultTitles(), QStringList{QStringLiteral("quince")});
        QCOMPARE(f.search->panel().engine().currentSearch(), sid);
        // Running the chosen search again uses its own words, which none of the many documents
        // match.
        QVERIFY(f.run("cmSrhResearch"));
        f.waitForRun();
        QCOMPARE(f.resultTitles(), QStringList{QStringLiteral("quince")});
    }
};

// QTEST_MAIN provides main with an application object. The moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUiSearch)
#include "tst_ui_search.moc"
