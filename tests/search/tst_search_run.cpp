// Running searches over a cabinet: the statement narrows, the in-memory test decides, results
// arrive one by one and are stored when the run ends.
#include "SearchFixture.h"
#include "core/Error.h"
#include "search/ISSEARCH.h"

#include <QTimer>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

namespace {

using Rows = TSearchCommands;

// Builds one criterion row from a method and its parameter, so each test can spell out a search as
// a plain list.
TSearchCommand row(const QString &method, const QString &param) { return {method, param}; }
// Scope rows name the column that words are looked for in; the field name is taken as given.
TSearchCommand scope(const char *field) { return {SearchMethod::Scope, QLatin1String(field)}; }

// Scopes over the name, author and keyword columns only, so note and content words play no part.
Rows nameScopes() { return {scope("FDOCNAME"), scope("FAUTHOR"), scope("FKEYWORD")}; }
// The name scopes plus FPOSTIL and FCONTENT; with FCONTENT in scope the run also looks at document
// content and its text resources.
Rows allScopes() { return {scope("FDOCNAME"), scope("FAUTHOR"), scope("FKEYWORD"), scope("FPOSTIL"), scope("FCONTENT")}; }

// Takes the left list by value and appends the right one, so chained sums like rows + nameScopes()
// + Rows{...} never change a named list.
Rows operator+(Rows a, const Rows &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs ROWS as the working search and returns the documents found, in order.
QList<int> run(TISSEARCH &engine, const Rows &rows)
{
    // Storing under the working search replaces it whole and resets its stored result, and
    // runSavedSearch(0) then runs that working search.
    engine.store().storeWorkingSearch(rows, QDateTime::currentDateTime());
    QList<int> found;
    engine.setOnFound([&](int id) { found.append(id); });
    engine.runSavedSearch(0);
    // The callback captures the local list by reference, so it is cleared before returning;
    // otherwise a later run would write into a list that no longer exists.
    engine.setOnFound({});
    return found;
}

} // namespace

class TestSearchRun : public QObject
{
    Q_OBJECT

    TestHome *m_home = nullptr;
    // Recreated for each test function by init(), so every test starts from a fresh fixture
    // cabinet with no documents added before.
    Connection *m_c = nullptr;

private Q_SLOTS:
    void init()
    {
        m_home = new TestHome;
        m_c = new Connection;
        openFixtureCabinet(*m_home, *m_c);
    }
    void cleanup()
    {
        // The connection is deleted before the home it was opened in.
        delete m_c;
        delete m_home;
    }

    void includeWordsMayBeFoundInDifferentFields()
    {
        addDoc(*m_c, {.id = 1, .title = QStringLiteral("Alpha report"), .author = QStringLiteral("BETA team")});
        addDoc(*m_c, {.id = 2, .title = QStringLiteral("alpha only")});
        addDoc(*m_c, {.id = 3, .title = QStringLiteral("x"), .keyword = QStringLiteral("alpha\nbeta")});
        TISSEARCH engine(*m_c);
        const Rows words{row(SearchMethod::Word, QStringLiteral("alpha")), row(SearchMethod::Word, QStringLiteral("beta"))};
        // Both words must be present but may sit in different scoped fields, case ignored: doc 1
        // has "Alpha" in its title and "BETA" in its author, doc 3 both in its keyword, and doc 2
        // lacks "beta".
        QCOMPARE(run(engine, words + nameScopes()), (QList<int>{1, 3}));
        // The run stores its result as the working search's result list, as decimal identifiers in
        // the order found.
        QCOMPARE(engine.store().getResultList(0), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        // Without include words every document that passes the rest is a result.
        QCOMPARE(run(engine, nameScopes()), (QList<int>{1, 2, 3}));
    }

    void contentBringsInTextResources()
    {
        addDoc(*m_c, {.id = 1, .title = QStringLiteral("framed"), .content = "<frameset>"});
        addDoc(*m_c, {.id = 2, .title = QStringLiteral("both"), .content = "<frameset>"});
        addDoc(*m_c, {.id = 3, .title = QStringLiteral("rejected"), .content = "Needle"});
        addDoc(*m_c, {.id = 4, .title = QStringLiteral("picture"), .content = "<img>"});
        addDoc(*m_c, {.id = 5, .title = QStringLiteral("plain"), .content = "a NEEDLE here", .format = 0});
        addTextResource(*m_c, 10, "frame with NEEDLE", {1});
        addTextResource(*m_c, 11, "needle and poison", {2});
        addTextResource(*m_c, 12, "poison only", {3});
        addTextResource(*m_c, 13, "needle in a picture", {4}, 1);   // binary: never searched
        TISSEARCH engine(*m_c);
        const Rows rows = Rows{row(SearchMethod::Word, QStringLiteral("needle")), row(SearchMethod::ExcludeWord, QStringLiteral("poison"))};
        // Doc 1 is found through its resource's "NEEDLE"; doc 3 has "Needle" in content but its
        // resource's "poison" rejects it; doc 2's resource has both words and leaves it unfound;
        // doc 4's only needle is in a binary resource; doc 5 matches in content.
        QCOMPARE(run(engine, rows + allScopes()), (QList<int>{1, 5}));
        // With the content out of scope neither the content nor the resources count.
        QCOMPARE(run(engine, rows + nameScopes()), QList<int>{});
        // The resource that holds both kinds of word neither finds nor rejects its document.
        addDoc(*m_c, {.id = 6, .title = QStringLiteral("needle by name"), .content = "x"});
        addTextResource(*m_c, 14, "needle and poison", {6});
        // Doc 6 matches on its title, and its resource holding both "needle" and "poison" does not
        // reject it.
        QCOMPARE(run(engine, rows + allScopes()), (QList<int>{1, 5, 6}));
    }

    void excludeWordsRejectOnlyInScope()
    {
        addDoc(*m_c, {.id = 1, .title = QStringLiteral("a"), .note = QStringLiteral("secret note")});
        addDoc(*m_c, {.id = 2, .title = QStringLiteral("a")});   // null author and keyword
        addDoc(*m_c, {.id = 3, .title = QStringLiteral("a"), .author = QStringLiteral("Top Secret")});
        TISSEARCH engine(*m_c);
        const Rows rows{row(SearchMethod::ExcludeWord, QStringLiteral("secret"))};
        // Doc 1's only "secret" is in its note, which these scopes leave out; doc 2's null author
        // and keyword do not exclude it; doc 3's "Top Secret" author does, case ignored.
        QCOMPARE(run(engine, rows + nameScopes()), (QList<int>{1, 2}));
        // Adding FPOSTIL puts the note in scope, so doc 1 is now rejected as well.
        QCOMPARE(run(engine, rows + nameScopes() + Rows{scope("FPOSTIL")}), QList<int>{2});
    }

    void excludeWordsKeepTheirPatternMeaningAndStayValues_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QList<int>>("found");
        // "?" stands for one character, so "c?t" matches "CAT" and removes only doc 1.
        QTest::newRow("question mark") << QStringLiteral("c?t") << QList<int>{2, 3, 4};
        // "#" stands for a digit, so "v#" matches "v2" and removes doc 2.
        QTest::newRow("digit") << QStringLiteral("v#") << QList<int>{1, 3, 4};
        // A bracket set matches any one listed character; the "x" in "box" removes doc 3.
        QTest::newRow("set") << QStringLiteral("[xyz]") << QList<int>{1, 2, 4};
        // Quote characters in the word are matched as themselves against doc 4's title, case
        // ignored.
        QTest::newRow("quotes") << QStringLiteral("it's\"") << QList<int>{1, 2, 3};
        // SQL-looking text is matched as a plain value: it is in no title, so all four documents
        // stay.
        QTest::newRow("sql") << QStringLiteral("') or 1=1 --") << QList<int>{1, 2, 3, 4};
    }
    void excludeWordsKeepTheirPatternMeaningAndStayValues()
    {
        QFETCH(QString, word);
        QFETCH(QList<int>, found);
        addDoc(*m_c, {.id = 1, .title = QStringLiteral("the CAT")});
        addDoc(*m_c, {.id = 2, .title = QStringLiteral("draft v2")});
        addDoc(*m_c, {.id = 3, .title = QStringLiteral("box")});
        addDoc(*m_c, {.id = 4, .title = QStringLiteral("IT'S\" quoted")});
        TISSEARCH engine(*m_c);
        // One exclude word per data row over the name scopes; the expected lists are in id order.
        QCOMPARE(run(engine, Rows{row(SearchMethod::ExcludeWord, word)} + nameScopes()), found);
    }

    void sizeBoundsAreStrictWholeKilobytes_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QList<int>>("found");
        // Documents of 10239, 10240, 11263 and 11264 bytes: 9, 10, 10 and 11 KB.
        QTest::newRow("more than 10") << QStringLiteral("MORE,10") << QList<int>{4};
        // Sizes count whole kilobytes rounded down, so 10239 bytes is 9 KB and 11263 is 10 KB;
        // "more than 9" then keeps docs 2 to 4, the bound itself excluded.
        QTest::newRow("more than 9") << QStringLiteral("MORE,9") << QList<int>{2, 3, 4};
        QTest::newRow("less than 10") << QStringLiteral("LESS,10") << QList<int>{1};
        // "Less than 11" keeps the 9 KB and both 10 KB documents but not the 11 KB one.
        QTest::newRow("less than 11") << QStringLiteral("LESS,11") << QList<int>{1, 2, 3};
    }
    void sizeBoundsAreStrictWholeKilobytes()
    {
        QFETCH(QString, size);
        QFETCH(QList<int>, found);
        const int bytes[] = {10239, 10240, 11263, 11264};
        for (int i = 0; i < 4; ++i)
            addDoc(*m_c, {.id = i + 1, .title = QStringLiteral("sized"), .content = QByteArray(bytes[i], 'x')});
        TISSEARCH engine(*m_c);
        // Without include words, with the content out of scope and in it.
        QCOMPARE(run(engine, Rows{row(SearchMethod::Size, size)} + nameScopes()), found);
        // The same sets must come out when the include word sends the run through content, so both
        // paths apply the size bound alike.
        QCOMPARE(run(engine, Rows{row(SearchMethod::Size, size), row(SearchMethod::Word, QStringLiteral("sized"))} + allScopes()), found);
    }

    void typeReadLabelFolderAndSourceNarrow()
    {
        // Documents 10 to 16 carry formats 0 to 6, one each, so type filters can be checked format
        // by format.
        for (int format = 0; format <= 6; ++format)
            addDoc(*m_c, {.id = 10 + format, .format = format});
        addDoc(*m_c, {.id = 21, .folder = 12, .state = 7, .label = 3, .from = QStringLiteral("http://a.com/x?y=1")});
        addDoc(*m_c, {.id = 22, .folder = 15, .state = 35, .label = 0, .from = QStringLiteral("http://b.com/")});
        addDoc(*m_c, {.id = 23, .folder = 16, .state = 34, .label = 10});
        TISSEARCH engine(*m_c);
        const Rows base = nameScopes();
        // OTHER takes formats 2 to 5 only, which leaves 10, 11 and 16 out.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Type, QStringLiteral("OTHER"))}), (QList<int>{12, 13, 14, 15}));
        // TXT takes formats 0 and 1 and the three later documents, whose format is left to
        // addDoc's default.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Type, QStringLiteral("TXT"))}), (QList<int>{10, 11, 21, 22, 23}));
        // ALL keeps every one of the ten documents.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Type, QStringLiteral("ALL"))}).size(), 10);
        // Of the three documents with a state set, only doc 21, state 7, counts as read.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Read, QStringLiteral("TRUE"))}), QList<int>{21});
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Read, QStringLiteral("FALSE"))}).contains(23), false);
        // Labels are a comma list; a document matches if its label is any listed value.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Label, QStringLiteral("3,10"))}), (QList<int>{21, 23}));
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Folders, QStringLiteral("12,15"))}), (QList<int>{21, 22}));
        // A folder list and a parent folder criterion together admit documents from either: doc 21
        // by folder 12, doc 23 by folder 16.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Folders, QStringLiteral("12")),
                                         row(SearchMethod::ParentFolders, QStringLiteral("16"))}), (QList<int>{21, 23}));
        // The custom folder range with nothing chosen finds nothing.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Folders, QString())}), QList<int>{});
        // Identifiers come back in id order, not list order, and one with no document (999) is
        // ignored.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Documents, QStringLiteral("22,13,999"))}), (QList<int>{13, 22}));
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::Documents, QStringLiteral("0"))}), QList<int>{});
        // The source must contain the given text, case ignored; the "?" after "x" here matches doc
        // 21.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::From, QStringLiteral("HTTP://A.com/x?"))}), QList<int>{21});
        // Doc 21's source has "?" after "x", not a digit, so "x#" matches no source.
        QCOMPARE(run(engine, base + Rows{row(SearchMethod::From, QStringLiteral("http://a.com/x#"))}), QList<int>{});
    }

    void dateRangesCoverBothDaysWhole()
    {
        const QDate e(2024, 1, 7);
        addDoc(*m_c, {.id = 1, .created = QDateTime(QDate(2024, 1, 5), QTime(0, 0))});
        addDoc(*m_c, {.id = 2, .created = QDateTime(e, QTime(23, 30))});
        addDoc(*m_c, {.id = 3, .created = QDateTime(e.addDays(1), QTime(0, 0))});
        addDoc(*m_c, {.id = 4, .created = QDateTime(QDate(2024, 1, 4), QTime(23, 59, 59)),
                      .modified = QDateTime(e, QTime(8, 0))});
        TISSEARCH engine(*m_c);
        // A range covers both end days whole: doc 1 at midnight on the 5th and doc 2 at 23:30 on
        // the 7th are in, doc 3 at midnight on the 8th and doc 4 one second before the 5th are
        // out.
        QCOMPARE(run(engine, nameScopes() + Rows{row(SearchMethod::Created, QStringLiteral("2024-01-05,2024-01-07,1"))}),
                 (QList<int>{1, 2}));
        // The modification range is a separate test from creation: doc 4 qualifies by its change
        // at 08:00 on the 7th although it was created on the 4th.
        QCOMPARE(run(engine, nameScopes() + Rows{row(SearchMethod::Modified, QStringLiteral("2024-01-07,2024-01-07,1"))}),
                 (QList<int>{2, 4}));
    }

    void savedTodaySearchMeansTheDayItRuns()
    {
        addDoc(*m_c, {.id = 1, .created = QDateTime(QDate(2024, 1, 1), QTime(10, 0))});
        addDoc(*m_c, {.id = 2, .created = QDateTime(QDate(2024, 3, 13), QTime(10, 0))});
        TISSEARCH engine(*m_c);
        TSearchForm form;
        form.moreOptions = true;
        // This created-time choice has no fixed dates; runs resolve it against the date given to
        // setToday.
        form.createdTime = 3;
        QList<int> found;
        engine.setOnFound([&](int id) { found.append(id); });
        engine.setToday(QDate(2024, 1, 1));
        // A new search from the form becomes the working search and is run at once.
        engine.runNewSearch(1, form);
        QCOMPARE(found, QList<int>{1});
        const int sid = engine.store().saveWorkingSearch(QStringLiteral("today"));
        found.clear();
        engine.setToday(QDate(2024, 3, 13));
        // The saved copy is evaluated again against the new day, so it finds doc 2 instead of doc
        // 1, and its result list is stored under its own sid.
        engine.runSavedSearch(sid);
        QCOMPARE(found, QList<int>{2});
        QCOMPARE(engine.store().getResultList(sid), QStringList{QStringLiteral("2")});
    }

    void withinResultsSearchesTheCurrentSavedSearch()
    {
        for (int id = 1; id <= 4; ++id)
            addDoc(*m_c, {.id = id, .title = id % 2 ? QStringLiteral("odd news") : QStringLiteral("even news")});
        TISSEARCH engine(*m_c);
        TSearchForm form;
        form.advWords = QStringLiteral("odd");
        engine.runNewSearch(1, form);
        const int odd = engine.store().saveWorkingSearch(QStringLiteral("odd"));
        // Makes the saved "odd" search the one a within-results run narrows.
        engine.setCurrentSearch(odd);
        form.advWords = QStringLiteral("news");
        form.moreOptions = form.withinResults = true;
        engine.runNewSearch(1, form);
        // All four titles contain "news", but within the current search's results only docs 1 and
        // 3 remain.
        QCOMPARE(engine.results(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        const int child = engine.store().saveWorkingSearch(QStringLiteral("odd news"));
        // Saving a within-results search files it as a child of the current search, so it is the
        // first child of the "odd" node.
        QCOMPARE(engine.store().fillSearchTree().at(0).children.at(0).sid, child);
    }

    void stoppedRunStoresWhatItFound()
    {
        for (int id = 1; id <= 5; ++id)
            addDoc(*m_c, {.id = id});
        TISSEARCH engine(*m_c);
        engine.store().storeWorkingSearch(nameScopes(), QDateTime::currentDateTime());
        std::atomic<bool> cancel{false};
        TSearchControl control;
        control.cancel = &cancel;
        engine.setOnFound([&](int id) {
            // The callback runs while the engine is still busy, so the guard against re-entry can
            // be checked from inside.
            QVERIFY(engine.isBusy());
            // A second run while one is busy is refused.
            QVERIFY_THROWS_EXCEPTION(Error, engine.runSavedSearch(0));
            // Setting the token after the second hit stops the run before doc 3 is reported.
            if (id == 2)
                cancel = true;
        });
        engine.runSavedSearch(0, control);
        QVERIFY(!engine.isBusy());
        QVERIFY(engine.wasStopped());
        // A stopped run still stores what it found up to the stop.
        QCOMPARE(engine.store().getResultList(0), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }

    // The run never lets the event loop through: a queued call waits for its end, so nothing a
    // window could do meanwhile reaches the engine's connection.
    void runLetsNoEventThrough()
    {
        for (int id = 1; id <= 5; ++id)
            addDoc(*m_c, {.id = id});
        TISSEARCH engine(*m_c);
        engine.store().storeWorkingSearch(nameScopes(), QDateTime::currentDateTime());
        bool queuedRan = false;
        // A zero-time single shot only runs when the event loop processes events, so if the run
        // let events through the flag would be set.
        QTimer::singleShot(0, [&] { queuedRan = true; });
        QList<TSearchProgress> reports;
        TSearchControl control;
        control.progress = [&](const TSearchProgress &p) { reports << p; };
        engine.runSavedSearch(0, control);
        QVERIFY(!queuedRan);
        QCOMPARE(engine.results().size(), 5);
        QVERIFY(!reports.isEmpty());
        // The last report carries the final counts: five documents looked at and five found.
        QCOMPARE(reports.last().found, 5);
        QCOMPARE(reports.last().documentsLooked, 5);
    }

    // The content pre-pass over text resources hears the cancel token between resources.
    void resourcePrePassIsCancelled()
    {
        addDoc(*m_c, {.id = 1, .content = "word"});
        // Twenty resources attached to doc 1, none holding the word, give the pre-pass work that a
        // cancel can cut short.
        for (int r = 1; r <= 20; ++r)
            addTextResource(*m_c, r, "no such text", {1});
        TISSEARCH engine(*m_c);
        engine.store().storeWorkingSearch(allScopes() + Rows{row(SearchMethod::Word, QStringLiteral("word"))},
                                          QDateTime::currentDateTime());
        std::atomic<bool> cancel{false};
        TSearchProgress last;
        TSearchControl control;
        control.cancel = &cancel;
        control.progress = [&](const TSearchProgress &p) {
            last = p;
            cancel = true;   // the first report comes from the pre-pass, before its first resource
        };
        engine.runSavedSearch(0, control);
        // Nothing was scanned or looked at, so the cancel was honoured before the first resource
        // and before any document.
        QCOMPARE(last.resourcesScanned, 0);
        QCOMPARE(last.documentsLooked, 0);
        QVERIFY(engine.wasStopped());
        QVERIFY(engine.results().isEmpty());
    }

    void failedRunStoresNothing()
    {
        addDoc(*m_c, {.id = 1});
        addDoc(*m_c, {.id = 2});
        TISSEARCH engine(*m_c);
        engine.store().storeWorkingSearch(nameScopes(), QDateTime::currentDateTime());
        engine.setOnFound([](int id) {
            // Throwing from the callback stands for a failure while showing a found row; the
            // exception leaves the run.
            if (id == 2)
                throw Error(QStringLiteral("cannot show the row"));
        });
        QVERIFY_THROWS_EXCEPTION(Error, engine.runSavedSearch(0));
        QVERIFY(!engine.isBusy());
        // After a failed run the result stays as storing the working search set it, a single "0",
        // and the busy flag is cleared.
        QCOMPARE(engine.store().getResultList(0), QStringList{QStringLiteral("0")});
        // A criterion that cannot be run fails with a message naming it and stores nothing.
        engine.store().storeWorkingSearch(nameScopes() + Rows{row(SearchMethod::Folders, QStringLiteral("1) or (1=1"))},
                                          QDateTime::currentDateTime());
        try {
            engine.runSavedSearch(0);
            QFAIL("ran");
        } catch (const Error &e) {
            // The message names the criterion, SRH_DIRID, whose parameter is not a plain number
            // list.
            QVERIFY2(e.message().contains(QStringLiteral("SRH_DIRID")), qPrintable(e.message()));
        }
        QCOMPARE(engine.store().getResultList(0), QStringList{QStringLiteral("0")});
    }
};

QTEST_GUILESS_MAIN(TestSearchRun)
#include "tst_search_run.moc"
