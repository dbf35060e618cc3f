// The search commands of the main window, run as the window runs them: results into the list,
// saving, selecting a saved search, re-running, editing, and the tree model.
#include "SearchFixture.h"
#include "core/Paths.h"
#include "search/SearchHistory.h"
#include "search/SearchPanel.h"
#include "search/SearchTreeModel.h"
#include "store/DocListModel.h"

#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

class TestSearchPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void savedSearchShowsOnlyDocumentsThatRemain()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        for (int id = 1; id <= 3; ++id)
            addDoc(c, {.id = id, .title = QStringLiteral("News %1").arg(id)});
        TDocListModel list;
        TSearchPanel panel(c, list);
        // Nothing can be re-run before a saved search is selected.
        QVERIFY(!panel.canRerun());

        TSearchForm form;
        form.advWords = QStringLiteral("news");
        // The run fills the list in id order and records the typed words in the search history.
        const TSearchPanel::TRunReport report = panel.runAdvanced(form);
        QCOMPARE(report.found, 3);
        QCOMPARE(list.count(), 3);
        QCOMPARE(list.item(0).title, QStringLiteral("News 1"));
        QCOMPARE(SearchHistory::loadHistory(), QStringList{QStringLiteral("news")});

        // A blank name saves nothing and returns 0. The first real save gets id 2, the same id the
        // other tests see.
        QCOMPARE(panel.saveResults(QStringLiteral("   ")), 0);
        const int sid = panel.saveResults(QStringLiteral("news"));
        QCOMPARE(sid, 2);
        // The document is deleted with plain SQL, so neither the panel nor the stored result is
        // told.
        Statement del(c, QStringLiteral("delete from TDoc where FDocID=2"));
        del.exec();
        list.clear();
        // Loading the saved result shows only documents still present: 1 and 3 out of the stored
        // 1, 2 and 3.
        panel.selectSavedSearch(sid);
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.item(1).docId, 3);
        QVERIFY(panel.canRerun());

        // Re-running replaces the stored result; editing shows the stored criteria.
        panel.rerun();
        QCOMPARE(panel.store().getResultList(sid), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        TSearchForm edited;
        panel.editCurrentSearch(edited);
        QCOMPARE(edited.page, int(TSearchForm::AdvancedPage));
        // The stored words come back lower-cased, each followed by a blank.
        QCOMPARE(edited.advWords, QStringLiteral("news "));

        // The standard run reads the standard fields only.
        form.stdWords = QStringLiteral("3");
        // Only "News 3" holds "3". The count of 1 shows the standard run reads stdWords, not the
        // "news" left in advWords.
        QCOMPARE(panel.runStandard(form).found, 1);
    }

    void treeModelShowsAndRenamesSavedSearches()
    {
        TestHome home;
        Connection c;
        openFixtureCabinet(home, c);
        TDocListModel list;
        TSearchPanel panel(c, list);
        TSearchForm form;
        // An empty standard run, saved as the parent.
        panel.runStandard(form);
        const int parent = panel.saveResults(QStringLiteral("parent"));
        // With the parent current and "within results" on, the next advanced run and its save
        // become a child of the parent.
        panel.engine().setCurrentSearch(parent);
        form.moreOptions = form.withinResults = true;
        panel.runAdvanced(form);
        const int child = panel.saveResults(QStringLiteral("child"));

        TSearchTreeModel model(panel.store());
        model.reload();
        // One top-level row, with the child beneath it.
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex top = model.index(0, 0);
        QCOMPARE(model.data(top, TSearchTreeModel::SidRole).toInt(), parent);
        // The parent, which has a child, shows image 11; the leaf shows 10.
        QCOMPARE(model.data(top, TSearchTreeModel::ImageIndexRole).toInt(), 11);
        const QModelIndex sub = model.index(0, 0, top);
        QCOMPARE(model.data(sub, TSearchTreeModel::ImageIndexRole).toInt(), 10);
        QCOMPARE(model.parent(sub), top);
        QCOMPARE(model.indexOfSearch(child), sub);
        // A blank name is refused. A padded name is stored trimmed, as the reload shows.
        QVERIFY(!model.setData(sub, QStringLiteral("  ")));
        QVERIFY(model.setData(sub, QStringLiteral(" renamed ")));
        model.reload();
        QCOMPARE(model.data(model.indexOfSearch(child)).toString(), QStringLiteral("renamed"));
        // Deleting the parent takes the child with it, leaving the tree empty.
        panel.deleteSearch(parent);
        model.reload();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSearchPanel)
#include "tst_search_panel.moc"
