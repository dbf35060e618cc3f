#include "store/StandardSearch.h"

#include "core/Error.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/fulltext/FullTextLookup.h"
#include "store/fulltext/TrigramTokens.h"
#include "store/StandardSearchMatcher.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QHash>
#include <optional>

namespace kestrum {

namespace {

// Title, author, keywords and source address joined with blanks, as one text; lower() folds the
// ASCII letters only, the same folding the content test applies to bytes.
const QString kNameMatch = QStringLiteral(
    "instr(lower(coalesce(FDocName,'') || ' ' || coalesce(FAuthor,'') || ' ' || "
    "coalesce(FKeyword,'') || ' ' || coalesce(FFrom,'')), ?1) > 0");

// The same test for a text without ASCII letters or blanks (one to three CJK characters): lower()
// changes nothing in it, and it cannot reach across the blank between two names, so each name is
// looked in as it is stored, with nothing joined or copied.
const QString kNameHolds = QStringLiteral(
    "instr(FDocName, ?1) OR instr(FAuthor, ?1) OR instr(FKeyword, ?1) OR instr(FFrom, ?1)");

const QStringList kNameColumns{QStringLiteral("FDocName"), QStringLiteral("FAuthor"), QStringLiteral("FKeyword"),
                               QStringLiteral("FFrom")};
const QStringList kTextColumns{QStringLiteral("FContent"), QStringLiteral("FPostil")};

} // namespace

TKSSearch::TKSSearch(Connection &connection, const QString &searchText, TDocListModel &list,
                     const TStandardSearchControl &control)
    : m_connection(connection), m_list(list), m_text(searchText.trimmed()),
      m_folded(TFoldedMatcher::fold(m_text.toUtf8())), m_control(control), m_cabinet(connection.path())
{
    m_list.clear();
}

bool TKSSearch::keepGoing()
{
    if (m_stopped || m_control.cancelRequested()) {
        m_stopped = true;
        return false;
    }
    return true;
}

void TKSSearch::tick()
{
    if (!m_pacer.due())
        return;
    m_control.show(m_list.count(), m_bytesScanned);
    // The callback may have closed the cabinet: nothing more is read from it.
    if (!m_connection.isOpen() || m_connection.path() != m_cabinet)
        m_stopped = true;
}

void TKSSearch::catchUp()
{
    m_indexed = FullTextIndex::searchable(m_connection);
    if (m_indexed)
        FullTextIndex::catchUp(m_connection);
}

void TKSSearch::lookUp(bool withContent)
{
    m_nameKeys.reset();
    m_textKeys.reset();
    if (!m_indexed)
        return;
    // The names are tested joined with blanks, so their rows are those holding every piece of the
    // text without a blank and every junction of its words (the index holds the names joined
    // alike), and so are the texts' rows. Pieces with a blank ("e t") are found in
    // most documents: looking them up cost more than testing the few documents they ruled out,
    // so they narrow the texts only where the text has no piece without a blank ("a b c").
    const QString folded = QString::fromUtf8(m_folded);
    using FullTextIndex::Pieces;
    m_nameKeys = FullTextIndex::candidateKeys(m_connection, FullTextIndex::wordQuery(folded, kNameColumns, Pieces::Phrase));
    if (withContent)
        m_textKeys = m_nameKeys ? m_nameKeys
                                : FullTextIndex::candidateKeys(m_connection, FullTextIndex::wordQuery(folded, kTextColumns, Pieces::WithBlanks));
}

void TKSSearch::eachDocument(const QString &columns, const QString &condition, const FullTextIndex::TKeys &keys,
                             const std::function<void(const Statement &)> &row)
{
    // Only the names' test takes the search text.
    const QString sql = QStringLiteral("SELECT %1 FROM TDoc WHERE (%2)").arg(columns, condition);
    const bool namesTested = condition.contains(QStringLiteral("?1"));
    if (!keys) {
        Statement st(m_connection, sql + QStringLiteral(" ORDER BY FDocID"));
        if (namesTested)
            st.bind(1, QString::fromUtf8(m_folded));
        while (keepGoing() && st.step())
            row(st);
        return;
    }
    Statement st(m_connection, sql + QStringLiteral(" AND FDocID=?2"));
    if (namesTested)
        st.bind(1, QString::fromUtf8(m_folded));
    for (auto key = std::lower_bound(keys->begin(), keys->end(), 1); key != keys->end() && keepGoing(); ++key) {
        st.reset();
        st.bind(2, *key);
        if (st.step())
            row(st);
        else
            tick();
    }
}

void TKSSearch::addNameMatches(const QString &condition)
{
    eachDocument(DocFunctions::itemColumns(), condition, m_nameKeys, [this](const Statement &st) {
        const TDocItemData d = DocFunctions::readItem(st);
        if (!m_found.contains(d.docId))
            list(d);
    });
}

void TKSSearch::runByNames()
{
    catchUp();
    const ReadTransaction snapshot(m_connection);
    lookUp(false);
    addNameMatches(kNameMatch);
}

bool TKSSearch::textHit(const TFoldedMatcher &matcher, const FullTextIndex::Entry::Texts &texts)
{
    m_bytesScanned += texts.content.size();
    if (matcher.contains(texts.content))
        return true;
    m_bytesScanned += texts.note.size();
    return matcher.contains(texts.note);
}

bool TKSSearch::readTextDocument(int docId, TDocItemData *d)
{
    return DocFunctions::readItemOf(m_connection, docId, d) && d->format <= 1;
}

void TKSSearch::list(const TDocItemData &d)
{
    m_found.insert(d.docId);
    m_list.append(d);
    m_pacer.hurry();
    tick();
}

void TKSSearch::findByIndex(const TFoldedMatcher &matcher, FullTextIndex::TIndexedText &text)
{
    Statement byName(m_connection, QStringLiteral("SELECT %1 FROM TDoc WHERE (%2) AND FFormat<=1 AND FDocID=?2")
                                       .arg(DocFunctions::itemColumns(), kNameMatch));
    byName.bind(1, QString::fromUtf8(m_folded));
    std::vector<TDocItemData> byText;
    QByteArray names;
    const auto first = std::lower_bound(m_nameKeys->begin(), m_nameKeys->end(), 1);
    // A text the index holds whole (one to three CJK characters) is in every row the index gives
    // for it, in the names or the texts: the row alone tells which, and no copy is unpacked.
    // A common word is in most rows, so their list rows and name tests come from one statement
    // over all of them, stepped beside the keys (both in id order), not one statement a row.
    const bool exact = !FullTextIndex::wholeWordToken(QString::fromUtf8(m_folded)).isEmpty();
    std::optional<Statement> decided;
    if (exact) {
        QByteArray ids = "[";
        for (auto key = first; key != m_nameKeys->end(); ++key) {
            if (text.inCopy(*key))
                ids += QByteArray::number(*key) + ',';
        }
        if (ids.endsWith(','))
            ids.chop(1);
        ids += ']';
        decided.emplace(m_connection, QStringLiteral("SELECT (%1), %2 FROM TDoc WHERE FFormat<=1 AND FDocID IN "
                                                     "(SELECT value FROM json_each(?2)) ORDER BY FDocID")
                                          .arg(kNameHolds, DocFunctions::itemColumns()));
        decided->bind(1, QString::fromUtf8(m_folded));
        decided->bind(2, QString::fromLatin1(ids));
    }
    bool decidedRow = decided && decided->step();
    for (auto key = first; key != m_nameKeys->end() && keepGoing(); ++key) {
        const int docId = int(*key);
        TDocItemData d;
        if (exact && text.inCopy(docId)) {
            ++m_decidedByIndex;
            while (decidedRow && decided->intValue(1) < docId)
                decidedRow = decided->step();
            if (decidedRow && decided->intValue(1) == docId) {
                d = DocFunctions::readItem(*decided, 1);
                decided->intValue(0) != 0 ? list(d) : byText.push_back(d);
            } else {
                tick();   // not a text or HTML document
            }
            continue;
        }
        if (text.inCopy(docId)) {
            // The names as the SQL test joins them: separated by blanks.
            const FullTextIndex::Entry::Texts texts = text.documentTexts(docId);
            names = texts.names.toByteArray().replace(FullTextIndex::Entry::kSeparator, ' ');
            const bool nameHit = matcher.contains(names);
            if ((nameHit || textHit(matcher, texts)) && readTextDocument(docId, &d))
                nameHit ? list(d) : byText.push_back(d);
            else
                tick();
            continue;
        }
        // A row still queued for the index.
        byName.reset();
        byName.bind(2, *key);
        if (byName.step())
            list(DocFunctions::readItem(byName));
        else if (textHit(matcher, text.documentTexts(docId)) && readTextDocument(docId, &d))
            byText.push_back(d);
        else
            tick();
    }
    decided.reset();
    if (byText.empty())
        return;
    for (const TDocItemData &d : byText)
        m_found.insert(d.docId);
    m_list.appendRows(std::move(byText));
    m_pacer.hurry();
    tick();
}

void TKSSearch::runWithContent()
{
    m_bytesScanned = 0;
    m_decidedByIndex = 0;
    catchUp();
    const ReadTransaction snapshot(m_connection);
    lookUp(true);
    const TFoldedMatcher matcher(m_folded);
    FullTextIndex::TIndexedText text(m_connection);
    if (m_nameKeys) {
        findByIndex(matcher, text);
    } else {
        // 1. Text and HTML documents found by name.
        addNameMatches(kNameMatch + QStringLiteral(" AND FFormat<=1"));
        if (m_stopped)
            return;
        // 2. The other text and HTML documents, by their readable text or else by note. Without
        // an index lookup (a text of fewer than three characters) every such document is looked at.
        eachDocument(QStringLiteral("FDocID"), QStringLiteral("FFormat<=1"), m_textKeys, [&](const Statement &st) {
            const int docId = st.intValue(0);
            TDocItemData d;
            if (!m_found.contains(docId) && textHit(matcher, text.documentTexts(docId)) && readTextDocument(docId, &d))
                list(d);
            else
                tick();
        });
    }
    if (m_stopped)
        return;
    // 3. Documents of any format through their text resources (frame pages). A resource shared
    // by many documents is read once.
    QString sql = QStringLiteral("SELECT TDep.FDocID, TDep.FResID FROM TDep INNER JOIN TRes ON TRes.FResID = TDep.FResID "
                                 "WHERE TRes.FResType = 0");
    QStringList resources;
    if (m_textKeys) {
        for (auto key = m_textKeys->begin(); key != m_textKeys->end() && *key < 0; ++key)
            resources << QString::number(-*key);
        sql += QStringLiteral(" AND TRes.FResID IN (SELECT value FROM json_each(?1))");
    }
    Statement links(m_connection, sql + QStringLiteral(" ORDER BY TDep.FID"));
    if (m_textKeys)
        links.bind(1, u'[' + resources.join(u',') + u']');
    Statement doc(m_connection, QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(DocFunctions::itemColumns()));
    QHash<int, bool> resourceHit;
    while (keepGoing() && links.step()) {
        const int docId = links.intValue(0);
        const int resId = links.intValue(1);
        if (m_found.contains(docId))
            continue;
        auto known = resourceHit.constFind(resId);
        if (known == resourceHit.constEnd()) {
            const QByteArrayView bytes = text.resource(resId);
            m_bytesScanned += bytes.size();
            known = resourceHit.insert(resId, matcher.contains(bytes));
        }
        if (*known) {
            doc.reset();
            doc.bind(1, docId);
            if (doc.step()) {
                list(DocFunctions::readItem(doc));
                continue;
            }
        }
        tick();
    }
}

} // namespace kestrum
