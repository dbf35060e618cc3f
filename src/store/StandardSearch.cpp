#include "store/StandardSearch.h"

#include "core/Error.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/FullTextIndex.h"
#include "store/FullTextLookup.h"
#include "store/StandardSearchMatcher.h"
#include "store/Statement.h"

#include <QHash>

namespace kestrum {

namespace {

// Title, author, keywords and source address joined with blanks, as one text; lower() folds the
// ASCII letters only, the same folding the content test applies to bytes.
const QString kNameMatch = QStringLiteral(
    "instr(lower(coalesce(FDocName,'') || ' ' || coalesce(FAuthor,'') || ' ' || "
    "coalesce(FKeyword,'') || ' ' || coalesce(FFrom,'')), ?1) > 0");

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

void TKSSearch::addRow(int /*row*/)
{
    m_pacer.hurry();
    tick();
}

void TKSSearch::addNameMatches(const QString &condition)
{
    // The index narrows the rows to those holding every piece of the text in some name column;
    // the exact test on the joined names stays in the statement.
    const QString lookup = m_indexed ? FullTextIndex::wordQuery(QString::fromUtf8(m_folded), kNameColumns,
                                                                    FullTextIndex::Blanks::MayJoinColumns)
                                         : QString();
    QString where = condition;
    if (!lookup.isEmpty())
        where += QStringLiteral(" AND FDocID IN ") + FullTextIndex::candidateDocs(2);
    Statement st(m_connection, QStringLiteral("SELECT %1 FROM TDoc WHERE %2 ORDER BY FDocID")
                                   .arg(DocFunctions::itemColumns(), where));
    st.bind(1, QString::fromUtf8(m_folded));
    if (!lookup.isEmpty())
        st.bind(2, lookup);
    while (keepGoing() && st.step()) {
        const TDocItemData d = DocFunctions::readItem(st);
        if (m_found.contains(d.docId))
            continue;
        m_found.insert(d.docId);
        addRow(m_list.append(d));
    }
}

void TKSSearch::runByNames()
{
    m_indexed = FullTextIndex::exists(m_connection);
    if (m_indexed)
        FullTextIndex::catchUp(m_connection);
    addNameMatches(kNameMatch);
}

void TKSSearch::runWithContent()
{
    m_bytesScanned = 0;
    m_indexed = FullTextIndex::exists(m_connection);
    if (m_indexed)
        FullTextIndex::catchUp(m_connection);
    // 1. Text and HTML documents found by name.
    addNameMatches(kNameMatch + QStringLiteral(" AND FFormat<=1"));
    if (m_stopped)
        return;
    const TFoldedMatcher matcher(m_folded);
    FullTextIndex::TIndexedText text(m_connection);
    const QString folded = QString::fromUtf8(m_folded);
    // 2. The other text and HTML documents, by their readable text or else by note. Without an
    // index lookup (a text of fewer than three characters) every such document is looked at.
    {
        const QString lookup = m_indexed ? FullTextIndex::wordQuery(folded, kTextColumns) : QString();
        QString sql = QStringLiteral("SELECT FDocID, FPostil FROM TDoc WHERE NOT (%1) AND FFormat<=1").arg(kNameMatch);
        if (!lookup.isEmpty())
            sql += QStringLiteral(" AND FDocID IN ") + FullTextIndex::candidateDocs(2);
        Statement st(m_connection, sql + QStringLiteral(" ORDER BY FDocID"));
        st.bind(1, folded);
        if (!lookup.isEmpty())
            st.bind(2, lookup);
        while (keepGoing() && st.step()) {
            const int docId = st.intValue(0);
            const QByteArray content = text.document(docId);
            m_bytesScanned += content.size();
            bool hit = matcher.contains(content);
            if (!hit) {
                const QByteArrayView note = st.bytesView(1);
                m_bytesScanned += note.size();
                hit = matcher.contains(note.data(), std::size_t(note.size()));
            }
            TDocItemData d;
            if (hit && !m_found.contains(docId) && DocFunctions::readItemOf(m_connection, docId, &d)) {
                m_found.insert(docId);
                addRow(m_list.append(d));
                continue;
            }
            tick();
        }
    }
    if (m_stopped)
        return;
    // 3. Documents of any format through their text resources (frame pages). A resource shared
    // by many documents is read once.
    const QString lookup = m_indexed ? FullTextIndex::wordQuery(folded, {QStringLiteral("FContent")}) : QString();
    QString sql = QStringLiteral("SELECT TDep.FDocID, TDep.FResID FROM TDep INNER JOIN TRes ON TRes.FResID = TDep.FResID "
                                 "WHERE TRes.FResType = 0");
    if (!lookup.isEmpty())
        sql += QStringLiteral(" AND TRes.FResID IN ") + FullTextIndex::candidateResources(1);
    Statement links(m_connection, sql + QStringLiteral(" ORDER BY TDep.FID"));
    if (!lookup.isEmpty())
        links.bind(1, lookup);
    Statement doc(m_connection, QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(DocFunctions::itemColumns()));
    QHash<int, bool> resourceHit;
    while (keepGoing() && links.step()) {
        const int docId = links.intValue(0);
        const int resId = links.intValue(1);
        if (m_found.contains(docId))
            continue;
        auto known = resourceHit.constFind(resId);
        if (known == resourceHit.constEnd()) {
            const QByteArray bytes = text.resource(resId);
            m_bytesScanned += bytes.size();
            known = resourceHit.insert(resId, matcher.contains(bytes));
        }
        if (*known) {
            doc.reset();
            doc.bind(1, docId);
            if (doc.step()) {
                m_found.insert(docId);
                addRow(m_list.append(DocFunctions::readItem(doc)));
                continue;
            }
        }
        tick();
    }
}

} // namespace kestrum
