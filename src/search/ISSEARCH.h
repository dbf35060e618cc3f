#pragma once
// The search engine: runs a new search (written first as the working search) or a saved one,
// narrows the documents with the statement the query builder makes, tests each remaining
// document in memory for the include and exclude words in the chosen fields (the content brings
// in the document's text resources; text and HTML content as a reader sees it, narrowed first by
// the cabinet's full-text index where it has one) and the size, reports each result at once and stores the
// result list with the search when the run ends. One instance serves the whole program.
// A run follows the long-work contract (core/LongWork.h): progress through its control, a stop
// through the control's cancel token, no event pumping. A run whose cabinet was closed under it
// writes nothing more.

#include "QueryBuilder.h"
#include "SearchForm.h"
#include "SearchStore.h"
#include "core/LongWork.h"
#include "store/fulltext/FullTextLookup.h"
#include "store/StandardSearchMatcher.h"

#include <QByteArray>
#include <QDate>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrum {

class Connection;
class Statement;

struct TSearchProgress
{
    int resourcesScanned = 0;   // text resources looked at by the content pre-pass
    int documentsLooked = 0;    // documents the statement gave to the in-memory test
    int found = 0;
    int contentDecided = 0;     // documents whose content the index answered for, unread
};

using TSearchControl = TWorkControl<const TSearchProgress &>;

class TISSEARCH
{
public:
    using FoundCallback = std::function<void(int docId)>;

    explicit TISSEARCH(Connection &connection, FoundCallback onFound = {});

    void setOnFound(FoundCallback onFound) { m_onFound = std::move(onFound); }
    TSearchStore &store() { return m_store; }
    const TSearchStore &storeConst() const { return m_store; }

    // Kind 0 reads the standard fields of FORM, kind 1 the advanced ones; the working search is
    // replaced and run. A run in progress refuses a second one with an Error. CONTROL's cancel
    // token is tested between documents (and between resources of the content pre-pass): the run
    // ends and keeps what it found so far.
    void runNewSearch(int kind, const TSearchForm &form, const TSearchControl &control = {});
    void runSavedSearch(int sid, const TSearchControl &control = {});

    bool isBusy() const { return m_busy; }
    // The last run ended early: cancelled, or its cabinet closed (then nothing was stored).
    bool wasStopped() const { return m_stop; }
    // The results of the last run, in the order found.
    const QStringList &results() const { return m_results; }
    // What the last run looked at.
    const TSearchProgress &progress() const { return m_progress; }
    int runningSearch() const { return m_searchId; }

    // The saved search last selected in the tree; 0 before any.
    int currentSearch() const { return m_currentSearch; }
    void setCurrentSearch(int sid) { m_currentSearch = sid; }

    // The day relative date ranges are worked out for; today unless set (tests, tools).
    void setToday(const QDate &today) { m_today = today; }

private:
    QDate today() const;
    void executeSearch();
    void scanResources();
    // Between two steps: reports progress now and then; true when the run must end.
    bool shouldStop();
    bool cabinetChanged() const;
    bool evaluateDocument(const Statement &row);
    void matchFields(int docId, int format, const Statement &row);
    // Where the index holds every word whose answer the content of DOCID could change whole
    // (TrigramTokens.h), sets the hits that content gives without reading it and returns true;
    // false when the content must be read.
    bool contentByIndex(int docId, const Statement &row);
    // Looks up the rows the index holds each word of one to three CJK characters in.
    void findExactRows();
    // The index expression for WORD in FIELDS; empty when the index cannot answer it.
    QString indexLookup(const QByteArray &word, const QStringList &fields) const;
    // Adds to QUERY the rows the index says may hold every include word.
    void narrowByIndex(TSearchQuery &query) const;
    bool isMatch() const;

    Connection &m_connection;
    TSearchStore m_store;
    FoundCallback m_onFound;

    // Per run.
    int m_searchId = 0;
    std::vector<TFoldedMatcher> m_includeWords;
    std::vector<TFoldedMatcher> m_excludeWords;
    QStringList m_scopeFields;
    std::vector<int> m_fieldColumns;     // result column of each scope field
    int m_sizeColumn = -1;
    std::vector<char> m_includeHits;     // one per include word: found in some field
    bool m_excludeHit = false;
    bool m_contentInScope = false;
    bool m_indexed = false;              // the cabinet has the full-text index
    std::unique_ptr<FullTextIndex::TIndexedText> m_text;
    // For each include word, then each exclude word: the documents whose indexed texts hold it,
    // ascending, where the index holds the word whole; no value for the others.
    std::vector<std::optional<std::vector<int>>> m_exactRows;
    std::vector<int> m_otherTextColumns;  // result columns of the texts indexed beside the content
    QSet<int> m_resourceInclude;
    QSet<int> m_resourceExclude;
    QString m_sizeDirection;             // empty: no size test
    qint64 m_sizeKb = 0;
    QStringList m_results;
    TSearchControl m_control;
    TSearchProgress m_progress;
    QString m_cabinet;                   // the file the run reads and stores into
    TProgressPacer m_pacer;
    bool m_stop = false;
    bool m_busy = false;

    int m_currentSearch = 0;
    QDate m_today;
};

} // namespace kestrum
