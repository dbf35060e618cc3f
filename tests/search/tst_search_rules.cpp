// The rules of searching that need no cabinet: typed words, stored lists, Jet patterns, date
// ranges, the history file and the form that mirrors the search pages.
#include "TestHome.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "search/JetPattern.h"
#include "search/SearchDates.h"
#include "search/SearchForm.h"
#include "search/SearchHistory.h"
#include "search/SearchText.h"

#include <QFile>
#include <QStringEncoder>
#include <QtTest>

using namespace kestrum;

class TestSearchRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Blanks, '+', commas and tabs separate words, and runs of them count as one. Double quotes
    // hold a phrase together. Only ASCII letters are lower-cased.
    void splitWordsFollowsQuotesAndSeparators_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blank") << QStringLiteral("Red Apple") << QStringList{QStringLiteral("red"), QStringLiteral("apple")};
        QTest::newRow("all separators") << QStringLiteral(" a+b,c\td  ") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
        QTest::newRow("runs of separators") << QStringLiteral("a ,+ b") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("phrase") << QStringLiteral("x \"Red Apple\" y") << QStringList{QStringLiteral("x"), QStringLiteral("red apple"), QStringLiteral("y")};
        QTest::newRow("phrase with separators") << QStringLiteral("\"a+b, c\"") << QStringList{QStringLiteral("a+b, c")};
        // A quote that is never closed is dropped, and the text splits at separators as usual.
        QTest::newRow("unclosed quote ends at a separator") << QStringLiteral("\"red apple") << QStringList{QStringLiteral("red"), QStringLiteral("apple")};
        QTest::newRow("empty phrase gives no word") << QStringLiteral("\"\" a") << QStringList{QStringLiteral("a")};
        // "Ä" keeps its case while "BC" becomes "bc".
        QTest::newRow("only ASCII folds") << QStringLiteral("ÄBC 新闻") << QStringList{QStringLiteral("Äbc"), QStringLiteral("新闻")};
        QTest::newRow("nothing") << QStringLiteral("  \t ") << QStringList{};
    }
    void splitWordsFollowsQuotesAndSeparators()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, words);
        QCOMPARE(splitWords(typed), words);
    }

    void listsSplitAndJoinAtCommas()
    {
        // Blank input gives no items. Inner empty items are kept: " 3,,5 " trims to "3,,5" and
        // splits into "3", "" and "5".
        QCOMPARE(splitList(QStringLiteral("  ")), QStringList{});
        QCOMPARE(splitList(QStringLiteral(" 3,,5 ")), (QStringList{QStringLiteral("3"), QString(), QStringLiteral("5")}));
        QCOMPARE(joinList({QStringLiteral("3"), QStringLiteral("5")}), QStringLiteral("3,5"));
        // Joining with no items gives a null string.
        QCOMPARE(joinList({}), QString());
    }

    void jetPatternsKeepTheirMeaning_data()
    {
        // The pattern is anchored at both ends, so a search for a word wraps it in stars. *
        // matches any run, ? one character, # one digit, [..] a set and [!..] its negation. Letter
        // case is ignored.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("star") << QStringLiteral("*news*") << QStringLiteral("Daily NEWS today") << true;
        QTest::newRow("star miss") << QStringLiteral("*news*") << QStringLiteral("new s") << false;
        QTest::newRow("question") << QStringLiteral("*c?t*") << QStringLiteral("the cat") << true;
        QTest::newRow("question needs one") << QStringLiteral("*c?t*") << QStringLiteral("ct") << false;
        // Pattern and text are given as UTF-8, yet ? still matches the whole character 闻, which
        // takes three bytes.
        QTest::newRow("question is one character") << QStringLiteral("*新?*") << QStringLiteral("新闻") << true;
        QTest::newRow("digit") << QStringLiteral("*v#*") << QStringLiteral("v2 draft") << true;
        QTest::newRow("digit miss") << QStringLiteral("*v#*") << QStringLiteral("vx") << false;
        QTest::newRow("set") << QStringLiteral("*[bc]at*") << QStringLiteral("a cat") << true;
        QTest::newRow("negated set") << QStringLiteral("*[!bc]at*") << QStringLiteral("cat") << false;
        // The range a-c matches the capital B: sets ignore case too.
        QTest::newRow("range") << QStringLiteral("*[a-c]1*") << QStringLiteral("B1") << true;
        QTest::newRow("literal star in set") << QStringLiteral("*[*]*") << QStringLiteral("a*b") << true;
        QTest::newRow("unclosed bracket is literal") << QStringLiteral("*[ab*") << QStringLiteral("x[ab") << true;
        QTest::newRow("quote is plain") << QStringLiteral("*it's\"*") << QStringLiteral("IT'S\" here") << true;
        // The leading star must give back characters: it can take only "aa" if "aab" is to match
        // the end.
        QTest::newRow("backtracking") << QStringLiteral("*aab*") << QStringLiteral("aaaab") << true;
        QTest::newRow("anchored end") << QStringLiteral("a*b") << QStringLiteral("a b c") << false;
    }
    void jetPatternsKeepTheirMeaning()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QCOMPARE(JetPattern(pattern.toUtf8()).matches(text.toUtf8()), matches);
    }

    void relativeRangesFollowTheDayOfTheRun_data()
    {
        // Each row gives the run day, a relative date code and the stored range "first,last,code".
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("range");
        const QDate wed(2024, 3, 13);   // a Wednesday
        QTest::newRow("yesterday") << wed << 2 << QStringLiteral("2024-03-12,2024-03-12,2");
        QTest::newRow("today") << wed << 3 << QStringLiteral("2024-03-13,2024-03-13,3");
        // From Wednesday 13 March, code 4 gives Monday 4 March to Sunday 10 March. Code 5 gives
        // Sunday 10 March to the run day.
        QTest::newRow("last week") << wed << 4 << QStringLiteral("2024-03-04,2024-03-10,4");
        QTest::newRow("this week starts on Sunday") << wed << 5 << QStringLiteral("2024-03-10,2024-03-13,5");
        // February 2024 has 29 days, so the range ends on the 29th.
        QTest::newRow("last month, leap February") << wed << 6 << QStringLiteral("2024-02-01,2024-02-29,6");
        QTest::newRow("last month over the year") << QDate(2024, 1, 31) << 6 << QStringLiteral("2023-12-01,2023-12-31,6");
        QTest::newRow("this month") << wed << 7 << QStringLiteral("2024-03-01,2024-03-13,7");
        // An unknown code gives an empty string.
        QTest::newRow("unknown code") << wed << 9 << QString();
    }
    void relativeRangesFollowTheDayOfTheRun()
    {
        QFETCH(QDate, today);
        QFETCH(int, code);
        QFETCH(QString, range);
        QCOMPARE(relativeDateRange(code, today), range);
    }

    void storedRangesReadBackWhole()
    {
        const QDate today(2024, 3, 13);
        // Code 1 keeps the dates as written.
        const TDateRange custom = parseDateRange(QStringLiteral("2024-01-05,2024-01-07,1"), today);
        QCOMPARE(custom.first, QDate(2024, 1, 5));
        QCOMPARE(rangeStart(custom), QDateTime(QDate(2024, 1, 5), QTime(0, 0)));
        // The end is midnight after the last day: a range ending 7 January runs up to 8 January
        // 00:00.
        QCOMPARE(rangeEnd(custom), QDateTime(QDate(2024, 1, 8), QTime(0, 0)));
        // A saved "today" records the day it was written but means the day it runs.
        const TDateRange saved = parseDateRange(QStringLiteral("2020-01-01,2020-01-01,3"), today);
        QCOMPARE(saved.first, today);
        QCOMPARE(saved.last, today);
        // An unknown code, or dates that are not year-month-day, throw Error.
        QVERIFY_THROWS_EXCEPTION(Error, parseDateRange(QStringLiteral("2024-01-05,2024-01-07,8"), today));
        QVERIFY_THROWS_EXCEPTION(Error, parseDateRange(QStringLiteral("05/01/2024,07/01/2024,1"), today));
    }

    void historyKeepsTenLinesAndItsFirst()
    {
        test::TestHome home;
        // The history file is absent at first, and loading it creates it empty.
        QVERIFY(!QFile::exists(Paths::historyFile()));
        QCOMPARE(SearchHistory::loadHistory(), QStringList{});
        QVERIFY(QFile::exists(Paths::historyFile()));   // created empty
        for (int i = 1; i <= 10; ++i)
            SearchHistory::addHistory(QStringLiteral("text %1").arg(i));
        // A line already present, in any letter case, adds nothing. The first spelling stays in
        // place, so line five is still "text 5".
        SearchHistory::addHistory(QStringLiteral("TEXT 5"));   // known, letter case ignored
        QStringList lines = SearchHistory::loadHistory();
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.at(4), QStringLiteral("text 5"));
        // An eleventh line drops the second line, "text 2". The first line stays and the new one
        // goes last.
        SearchHistory::addHistory(QStringLiteral("text 11"));
        lines = SearchHistory::loadHistory();
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.first(), QStringLiteral("text 1"));
        QCOMPARE(lines.at(1), QStringLiteral("text 3"));
        QCOMPARE(lines.last(), QStringLiteral("text 11"));
        // A blank entry is ignored, and a line break inside an entry becomes a blank.
        SearchHistory::addHistory(QStringLiteral("   "));
        SearchHistory::addHistory(QStringLiteral("two\nlines"));
        QCOMPARE(SearchHistory::loadHistory().last(), QStringLiteral("two lines"));
    }

    void historyFromAnOlderInstallationReads()
    {
        test::TestHome home;
        QDir().mkpath(Paths::configDir());
        QFile f(Paths::historyFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QStringEncoder gb("GB18030");
        // History written in GB18030 with CRLF line ends reads back as two lines.
        f.write(gb.encode(QStringLiteral("新闻\r\n体育\r\n")));
        f.close();
        QCOMPARE(SearchHistory::loadHistory(), (QStringList{QStringLiteral("新闻"), QStringLiteral("体育")}));
    }

    void labelBoxInvertsItsMarks()
    {
        TSearchForm form;
        // Marks 0 and 3 are set.
        form.labels[0] = form.labels[3] = true;
        form.changeLabelMode(TSearchForm::LabelInclude);
        form.changeLabelMode(TSearchForm::LabelExclude);
        // After the change to include and then to exclude, the marks are as set.
        QVERIFY(form.labels[0] && form.labels[3] && !form.labels[1]);
        form.changeLabelMode(TSearchForm::LabelInclude);
        // The next change to include leaves each of these marks inverted: 0 off, 1 and 10 on.
        QVERIFY(!form.labels[0] && form.labels[1] && form.labels[10]);
    }

    void advancedFormSurvivesStoreAndEdit()
    {
        TSearchForm form;
        form.page = TSearchForm::AdvancedPage;
        form.type = TSearchForm::OtherTypes;
        form.advWords = QStringLiteral("Red \"big apple\"");
        form.advExcludeWords = QStringLiteral("pear");
        form.scope = TSearchForm::CustomFields;
        form.scopeTitle = form.scopeContent = true;
        form.location = TSearchForm::ChosenFolders;
        form.folders = QStringLiteral("12,15");
        form.from = QStringLiteral("  HTTP://Example.com/ ");
        form.moreOptions = true;
        form.withinResults = true;
        form.createdTime = TSearchForm::TimeCustom;
        form.createdFirst = QDate(2024, 1, 5);
        form.createdLast = QDate(2024, 1, 7);
        form.modifiedTime = 4;
        form.read = TSearchForm::ExcludeRead;
        form.sizeMode = TSearchForm::SizeCustom;
        form.sizeDirection = TSearchForm::AtMost;
        form.sizeKb = 10;
        form.labelMode = TSearchForm::LabelInclude;
        form.labels[0] = form.labels[7] = true;

        const QDate today(2024, 3, 13);
        // The third argument gives parent 9 and documents 4 and 8. The run day, 13 March, fixes
        // what the relative modified code 4 means.
        const TSearchCommands rows = workingSearchRows(1, form, {9, {QStringLiteral("4"), QStringLiteral("8")}}, today);
        // Words are lower-cased and split, and the quoted phrase stays one word.
        QCOMPARE(commandParams(rows, SearchMethod::Word), (QStringList{QStringLiteral("red"), QStringLiteral("big apple")}));
        QCOMPARE(commandParams(rows, SearchMethod::Scope),
                 (QStringList{QStringLiteral("FDOCNAME"), QStringLiteral("FCONTENT"), QStringLiteral("FKEYWORD")}));
        QCOMPARE(commandParam(rows, SearchMethod::Documents), QStringLiteral("4,8"));
        QCOMPARE(commandParam(rows, SearchMethod::Parent), QStringLiteral("9"));
        // The source address comes back trimmed but keeps its case.
        QCOMPARE(commandParam(rows, SearchMethod::From), QStringLiteral("HTTP://Example.com/"));
        QCOMPARE(commandParam(rows, SearchMethod::Created), QStringLiteral("2024-01-05,2024-01-07,1"));
        QCOMPARE(commandParam(rows, SearchMethod::Modified), QStringLiteral("2024-03-04,2024-03-10,4"));
        // "At most 10 KB" is stored as LESS,10.
        QCOMPARE(commandParam(rows, SearchMethod::Size), QStringLiteral("LESS,10"));
        QCOMPARE(commandParam(rows, SearchMethod::Label), QStringLiteral("0,7"));
        // Excluding read documents is stored as Read FALSE. The type row always comes first.
        QCOMPARE(commandParam(rows, SearchMethod::Read), QStringLiteral("FALSE"));
        QCOMPARE(rows.front().method, SearchMethod::Type);

        TSearchForm back;
        // Reading the rows back must restore the form. Only the words and the source differ: words
        // return lower-cased, each followed by a blank, the phrase without quotes.
        editSearch(back, rows);
        TSearchForm expected = form;
        expected.advWords = QStringLiteral("red big apple ");   // the phrase comes back without quotes
        expected.advExcludeWords = QStringLiteral("pear ");
        expected.from = QStringLiteral("HTTP://Example.com/");
        QCOMPARE(back, expected);
    }

    void hiddenOptionsAreIgnoredWithoutMoreOptions()
    {
        TSearchForm form;
        form.advWords = QStringLiteral("x");
        form.withinResults = true;
        form.read = TSearchForm::ExcludeUnread;
        form.sizeMode = TSearchForm::SizeCustom;
        // The hidden options are set but moreOptions is off, so none of them become rows.
        const TSearchCommands rows = workingSearchRows(1, form, {9, {}}, QDate(2024, 3, 13));
        QCOMPARE(commandParam(rows, SearchMethod::Parent), QStringLiteral("0"));
        QVERIFY(!hasCommand(rows, SearchMethod::Read));
        QVERIFY(!hasCommand(rows, SearchMethod::Size));
        QVERIFY(!hasCommand(rows, SearchMethod::Documents));
        // Without more options the scope falls back to all five fields, and the parent is stored
        // as 0.
        QCOMPARE(commandParams(rows, SearchMethod::Scope).size(), 5);

        TSearchForm back;
        editSearch(back, rows);
        QCOMPARE(back.scope, int(TSearchForm::AllFields));
        QVERIFY(!back.moreOptions);
        // Within results of nothing: the document list is "0" and finds nothing.
        form.moreOptions = true;
        // With more options but parent 0, the document list is "0", which finds nothing.
        QCOMPARE(commandParam(workingSearchRows(1, form, {0, {}}, QDate(2024, 3, 13)), SearchMethod::Documents),
                 QStringLiteral("0"));
    }

    void standardFormSurvivesStoreAndEdit()
    {
        TSearchForm form;
        form.stdWords = QStringLiteral("Alpha beta");
        form.stdExcludeWords = QStringLiteral("gamma");
        form.stdContent = true;
        // Words to search with content on give all five fields, FCONTENT included.
        const TSearchCommands rows = workingSearchRows(0, form, {}, QDate(2024, 3, 13));
        QCOMPARE(commandParams(rows, SearchMethod::Scope),
                 (QStringList{QStringLiteral("FDOCNAME"), QStringLiteral("FAUTHOR"), QStringLiteral("FKEYWORD"),
                              QStringLiteral("FPOSTIL"), QStringLiteral("FCONTENT")}));
        TSearchForm back;
        // Advanced words left in the form are cleared when standard rows are loaded.
        back.advWords = QStringLiteral("left over");
        editSearch(back, rows);
        QCOMPARE(back.page, int(TSearchForm::StandardPage));
        QCOMPARE(back.stdWords, QStringLiteral("alpha beta "));
        QCOMPARE(back.stdExcludeWords, QStringLiteral("gamma "));
        QVERIFY(back.stdContent);
        QVERIFY(back.advWords.isEmpty());
        form.stdContent = false;
        // Loading rows without FCONTENT turns stdContent off again; it does not keep the earlier
        // value.
        editSearch(back, workingSearchRows(0, form, {}, QDate(2024, 3, 13)));
        QVERIFY(!back.stdContent);
    }
};

QTEST_GUILESS_MAIN(TestSearchRules)
#include "tst_search_rules.moc"
