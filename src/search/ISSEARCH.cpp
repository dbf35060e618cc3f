#include "ISSEARCH.h"

#include "JetPattern.h"
#include "QueryBuilder.h"
#include "SearchText.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/fulltext/FullTextLookup.h"
#include "store/fulltext/SearchableText.h"
#include "store/fulltext/TrigramTokens.h"
#include "store/StandardSearchMatcher.h"
#include "store/Statement.h"

#include <QDateTime>

namespace kestrum {

namespace {

// The busy mark is cleared however a run ends.
class BusyGuard
{
public:
    explicit BusyGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool &m_busy;
};

// The index column a scope field reads.
QString indexColumn(const QString &scopeField)
{
    for (const QString &column : FullTextIndex::columns())
        if (column.compare(scopeField, Qt::CaseInsensitive) == 0)
            return column;
    return {};
}

QString jsonIds(const QSet<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return u'[' + parts.join(u',') + u']';
}

// Each word is looked for with A to Z folded on both sides, straight in the stored bytes.
std::vector<TFoldedMatcher> wordMatchers(const QStringList &words)
{
    std::vector<TFoldedMatcher> out;
    for (const QString &w : words) {
        // An empty word is in every text: as an exclude word it would reject everything.
        if (!w.isEmpty())
            out.emplace_back(asciiLower(w));
    }
    return out;
}

bool containsAny(const std::vector<TFoldedMatcher> &words, QByteArrayView text)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const TFoldedMatcher &w) { return w.contains(text); });
}

} // namespace

TISSEARCH::TISSEARCH(Connection &connection, FoundCallback onFound)
    : m_connection(connection), m_store(connection), m_onFound(std::move(onFound))
{
}

QDate TISSEARCH::today() const
{
    return m_today.isValid() ? m_today : QDate::currentDate();
}

void TISSEARCH::runNewSearch(int kind, const TSearchForm &form, const TSearchControl &control)
{
    if (m_busy)
        throw Error(QStringLiteral("A search is already running."));
    BusyGuard busy(m_busy);
    m_searchId = TSearchStore::WorkingSearch;
    m_stop = false;
    m_control = control;
    TParentSearch parent;
    if (kind == 1 && form.moreOptions && form.withinResults) {
        parent.sid = m_currentSearch;
        parent.results = m_currentSearch > 0 ? m_store.getResultList(m_currentSearch) : QStringList();
    }
    m_store.storeWorkingSearch(workingSearchRows(kind, form, parent, today()), QDateTime::currentDateTime());
    m_results.clear();
    executeSearch();
}

void TISSEARCH::runSavedSearch(int sid, const TSearchControl &control)
{
    if (m_busy)
        throw Error(QStringLiteral("A search is already running."));
    BusyGuard busy(m_busy);
    m_stop = false;
    m_control = control;
    m_searchId = sid;
    m_results.clear();
    executeSearch();
}

bool TISSEARCH::cabinetChanged() const
{
    return !m_connection.isOpen() || m_connection.path() != m_cabinet;
}

bool TISSEARCH::shouldStop()
{
    if (m_stop)
        return true;
    if (m_pacer.due()) {
        m_control.show(m_progress);
        // Whatever the callback did is heard before the next step.
        if (cabinetChanged())
            m_stop = true;
    }
    if (m_control.cancelRequested())
        m_stop = true;
    return m_stop;
}

void TISSEARCH::executeSearch()
{
    m_cabinet = m_connection.path();
    m_progress = {};
    m_pacer.hurry();
    const TSearchCommands commands = m_store.commands(m_searchId);
    m_includeWords = wordMatchers(commandParams(commands, SearchMethod::Word));
    m_excludeWords = wordMatchers(commandParams(commands, SearchMethod::ExcludeWord));
    m_scopeFields.clear();
    for (const QString &scope : commandParams(commands, SearchMethod::Scope))
        m_scopeFields.append(scopeColumn(scope));
    m_contentInScope = m_scopeFields.contains(QStringLiteral("FCONTENT"));
    // The content last: the other fields are in the row, and what they find may leave the
    // content unread.
    std::stable_partition(m_scopeFields.begin(), m_scopeFields.end(),
                          [](const QString &field) { return field != QStringLiteral("FCONTENT"); });
    m_includeHits.assign(m_includeWords.size(), 0);

    m_sizeDirection.clear();
    const QString size = commandParam(commands, SearchMethod::Size);
    if (!size.isNull()) {
        if (!commandProblem({SearchMethod::Size, size}).isEmpty())
            throw Error(QStringLiteral("The search's size criterion \"%1\" is not MORE,n or LESS,n.").arg(size));
        m_sizeDirection = size.left(4).toUpper();
        m_sizeKb = size.mid(5).trimmed().toLongLong();
    }

    // Only the columns the tests read: the content is by far the largest and is skipped when
    // neither the words nor the size need it. Text and HTML documents are tested in their
    // readable text (the index's copy), so the row's bytes are read for other formats only, and
    // the size from the row's header.
    QStringList columns{QStringLiteral("FDocID"), QStringLiteral("FFormat")};
    auto columnOf = [&columns](const QString &expression) {
        if (!columns.contains(expression))
            columns.append(expression);
        return int(columns.indexOf(expression));
    };
    m_fieldColumns.clear();
    for (const QString &field : m_scopeFields)
        m_fieldColumns.push_back(columnOf(field == QStringLiteral("FCONTENT")
                                              ? QStringLiteral("case when FFormat in (0,1) then null else FContent end")
                                              : field));
    // Words the index holds whole can answer for the content once the row's other indexed texts
    // are known not to hold them.
    m_otherTextColumns.clear();
    m_exactRows.clear();
    const bool anyExact = m_contentInScope
        && std::any_of(m_includeWords.begin(), m_includeWords.end(), [](const TFoldedMatcher &w) {
               return !FullTextIndex::wholeWordToken(QString::fromUtf8(w.needle())).isEmpty();
           });
    if (anyExact) {
        for (const QString &column : FullTextIndex::columns())
            if (column != QStringLiteral("FContent"))
                m_otherTextColumns.push_back(columnOf(column));
    }
    if (!m_sizeDirection.isEmpty())
        m_sizeColumn = columnOf(QStringLiteral("case when typeof(FContent)='blob' then length(FContent) "
                                               "else length(cast(FContent as blob)) end"));
    TSearchQuery query = buildQuery(commands, today(), columns.join(QStringLiteral(", ")));

    m_indexed = FullTextIndex::searchable(m_connection);
    if (m_indexed)
        FullTextIndex::catchUp(m_connection);
    m_text = std::make_unique<FullTextIndex::TIndexedText>(m_connection);
    if (m_indexed && !m_otherTextColumns.empty())
        findExactRows();
    if (m_contentInScope)
        scanResources();
    narrowByIndex(query);
    if (cabinetChanged()) {
        m_stop = true;
        return;
    }

    JetPattern::registerFunction(m_connection.handle());
    {
        Statement st(m_connection, query.sql);
        for (int i = 0; i < query.values.size(); ++i)
            st.bindVariant(i + 1, query.values.at(i));
        while (!shouldStop() && st.step()) {
            ++m_progress.documentsLooked;
            if (evaluateDocument(st)) {
                const int docId = st.intValue(0);
                m_results.append(QString::number(docId));
                ++m_progress.found;
                if (m_onFound)
                    m_onFound(docId);
                m_pacer.hurry();   // a find is shown at once
            }
        }
    }
    m_control.show(m_progress);
    // The cabinet closed (or another opened) under the run: its results belong nowhere.
    if (cabinetChanged()) {
        m_stop = true;
        return;
    }
    m_store.storeResult(m_searchId, m_results);
}

void TISSEARCH::findExactRows()
{
    Statement found(m_connection, QStringLiteral("SELECT rowid FROM TFtsText WHERE TFtsText MATCH ?1 AND rowid>0 ORDER BY rowid"));
    for (const auto *words : {&m_includeWords, &m_excludeWords}) {
        for (const TFoldedMatcher &word : *words) {
            const QByteArray piece = FullTextIndex::wholeWordToken(QString::fromUtf8(word.needle()));
            if (piece.isEmpty()) {
                m_exactRows.emplace_back();
                continue;
            }
            std::vector<int> rows;
            found.reset();
            found.bind(1, u'"' + QString::fromUtf8(piece) + u'"');
            while (found.step())
                rows.push_back(found.intValue(0));
            m_exactRows.emplace_back(std::move(rows));
        }
    }
}

bool TISSEARCH::contentByIndex(int docId, const Statement &row)
{
    if (m_exactRows.empty() || !m_text->inCopy(docId))
        return false;
    // Each word either is in no indexed text of the row (so not in its content), or is in one
    // and, being in none of the others, in the content; a word in another text leaves the
    // content undecided. Hits are set once every word is decided.
    const size_t includes = m_includeWords.size();
    std::vector<char> inContent(m_exactRows.size(), 0);
    for (size_t k = 0; k < m_exactRows.size(); ++k) {
        if (k < includes && m_includeHits[k])
            continue;
        const std::optional<std::vector<int>> &rows = m_exactRows[k];
        if (!rows)
            return false;
        if (!std::binary_search(rows->begin(), rows->end(), docId))
            continue;
        const TFoldedMatcher &word = k < includes ? m_includeWords[k] : m_excludeWords[k - includes];
        for (const int column : m_otherTextColumns)
            if (word.contains(row.bytesView(column)))
                return false;
        inContent[k] = 1;
    }
    ++m_progress.contentDecided;
    for (size_t k = 0; k < m_exactRows.size(); ++k) {
        if (!inContent[k])
            continue;
        if (k < includes)
            m_includeHits[k] = 1;
        else
            m_excludeHit = true;
    }
    return true;
}

QString TISSEARCH::indexLookup(const QByteArray &word, const QStringList &fields) const
{
    QStringList indexColumns;
    for (const QString &field : fields) {
        const QString column = indexColumn(field);
        if (column.isEmpty())
            return {};   // a field the index does not hold: any document may have the word there
        indexColumns << column;
    }
    return FullTextIndex::wordQuery(QString::fromUtf8(word), indexColumns);
}

void TISSEARCH::narrowByIndex(TSearchQuery &query) const
{
    // Only the include words narrow: a result holds each of them somewhere in its fields. Words
    // the index cannot look up are left to the test of each row.
    if (!m_indexed || m_includeWords.empty())
        return;
    QStringList lookups;
    for (const TFoldedMatcher &word : m_includeWords) {
        const QString lookup = indexLookup(word.needle(), m_scopeFields);
        if (!lookup.isEmpty())
            lookups << u'(' + lookup + u')';
    }
    if (lookups.isEmpty())
        return;
    const int match = int(query.values.size()) + 1;
    QString clause = QStringLiteral(" and (FDocID in %1").arg(FullTextIndex::candidateDocs(match));
    query.values << lookups.join(QStringLiteral(" AND "));
    if (m_contentInScope) {
        // Content of other formats is tested byte for byte, and a document whose frame page holds
        // a word counts as holding them all.
        clause += QStringLiteral(" or FFormat not in (0,1) or FDocID in (select value from json_each(?%1))").arg(match + 1);
        query.values << jsonIds(m_resourceInclude);
    }
    query.sql += clause + u')';
}

void TISSEARCH::scanResources()
{
    m_resourceInclude.clear();
    m_resourceExclude.clear();
    if (m_includeWords.empty() && m_excludeWords.empty())
        return;
    std::vector<std::pair<int, bool>> hits;   // resource, true for include
    {
        // A resource matters when it holds some word, of either kind: the index finds those,
        // unless some word cannot be looked up.
        QStringList lookups;
        bool answerable = m_indexed;
        for (const auto *words : {&m_includeWords, &m_excludeWords}) {
            for (const TFoldedMatcher &word : *words) {
                const QString lookup = answerable ? indexLookup(word.needle(), {QStringLiteral("FCONTENT")}) : QString();
                answerable = !lookup.isEmpty();
                lookups << u'(' + lookup + u')';
            }
        }
        if (!answerable)
            lookups.clear();
        QString sql = QStringLiteral("select FResID from TRes where FResType=0");
        if (!lookups.isEmpty())
            sql += QStringLiteral(" and FResID in ") + FullTextIndex::candidateResources(1);
        Statement st(m_connection, sql);
        if (!lookups.isEmpty())
            st.bind(1, lookups.join(QStringLiteral(" OR ")));
        while (!shouldStop() && st.step()) {
            ++m_progress.resourcesScanned;
            const QByteArrayView bytes = m_text->resource(st.intValue(0));
            const bool include = containsAny(m_includeWords, bytes);
            const bool exclude = containsAny(m_excludeWords, bytes);
            // A resource holding both kinds of word, or neither, says nothing about its documents.
            if (include != exclude)
                hits.emplace_back(st.intValue(0), include);
        }
    }
    if (m_stop)
        return;
    Statement deps(m_connection, QStringLiteral("select FDocID from TDep where FResID=?1"));
    for (const auto &[resId, include] : hits) {
        deps.reset();
        deps.bind(1, resId);
        while (deps.step())
            (include ? m_resourceInclude : m_resourceExclude).insert(deps.intValue(0));
    }
}

bool TISSEARCH::evaluateDocument(const Statement &row)
{
    if (!m_sizeDirection.isEmpty()) {
        const qint64 bytes = row.int64Value(m_sizeColumn);
        const qint64 kb = bytes / 1024;
        const bool pass = m_sizeDirection == QStringLiteral("MORE") ? kb > m_sizeKb : kb < m_sizeKb;
        if (!pass)
            return false;
    }
    matchFields(row.intValue(0), row.intValue(1), row);
    return isMatch();
}

void TISSEARCH::matchFields(int docId, int format, const Statement &row)
{
    m_excludeHit = false;
    std::fill(m_includeHits.begin(), m_includeHits.end(), 0);
    for (qsizetype i = 0; i < m_scopeFields.size(); ++i) {
        // With every include word found and no exclude word to look for, the rest cannot change
        // the answer (and the content is the costly field to read).
        if (m_excludeWords.empty() && std::all_of(m_includeHits.begin(), m_includeHits.end(), [](char hit) { return hit != 0; }))
            return;
        const bool content = m_scopeFields.at(i) == QStringLiteral("FCONTENT");
        // A document whose frame page holds an include word holds them all; with no exclude word
        // to look for, its own text cannot change that.
        const bool viaResources = content && m_resourceInclude.contains(docId);
        if (viaResources && m_excludeWords.empty()) {
            std::fill(m_includeHits.begin(), m_includeHits.end(), 1);
            continue;
        }
        if (content && SearchableText::isTextFormat(format) && !m_resourceExclude.contains(docId)
            && contentByIndex(docId, row)) {
            if (m_excludeHit)
                return;
            if (viaResources)
                std::fill(m_includeHits.begin(), m_includeHits.end(), 1);
            continue;
        }
        // A null column reads as empty text; text and HTML content as a reader sees it.
        const QByteArrayView text = content && SearchableText::isTextFormat(format)
            ? m_text->document(docId) : row.bytesView(m_fieldColumns[size_t(i)]);
        // One exclude word found rejects the document: nothing else needs looking at.
        if (!m_excludeWords.empty() && ((content && m_resourceExclude.contains(docId)) || containsAny(m_excludeWords, text))) {
            m_excludeHit = true;
            return;
        }
        for (size_t k = 0; k < m_includeWords.size(); ++k) {
            if (!m_includeHits[k] && (viaResources || m_includeWords[k].contains(text)))
                m_includeHits[k] = 1;
        }
    }
}

bool TISSEARCH::isMatch() const
{
    if (m_excludeHit)
        return false;
    // Every include word must be found, each in any of the fields.
    return std::all_of(m_includeHits.begin(), m_includeHits.end(), [](char hit) { return hit != 0; });
}

} // namespace kestrum
