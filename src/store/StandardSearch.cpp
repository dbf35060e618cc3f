#include "store/StandardSearch.h"

#include "core/Error.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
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
    Statement st(m_connection, QStringLiteral("SELECT %1 FROM TDoc WHERE %2 ORDER BY FDocID")
                                   .arg(DocFunctions::itemColumns(), condition));
    st.bind(1, QString::fromUtf8(m_folded));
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
    addNameMatches(kNameMatch);
}

void TKSSearch::runWithContent()
{
    m_bytesScanned = 0;
    // 1. Text and HTML documents found by name.
    addNameMatches(kNameMatch + QStringLiteral(" AND FFormat<=1"));
    if (m_stopped)
        return;
    const TFoldedMatcher matcher(m_folded);
    // 2. The other text and HTML documents, by content or else by note. This loop reads every
    // byte of the cabinet's pages, so it looks at SQLite's own buffers instead of copying each
    // document into a QByteArray; a hit reads its list row afresh.
    {
        Statement st(m_connection, QStringLiteral("SELECT FDocID, FContent, FPostil FROM TDoc WHERE NOT (%1) AND FFormat<=1 ORDER BY FDocID")
                                       .arg(kNameMatch));
        st.bind(1, QString::fromUtf8(m_folded));
        while (keepGoing() && st.step()) {
            const int docId = st.intValue(0);
            const QByteArrayView content = st.bytesView(1);
            m_bytesScanned += content.size();
            bool hit = matcher.contains(content.data(), std::size_t(content.size()));
            if (!hit) {
                const QByteArrayView note = st.bytesView(2);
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
    Statement links(m_connection, QStringLiteral(
        "SELECT TDep.FDocID, TDep.FResID FROM TDep INNER JOIN TRes ON TRes.FResID = TDep.FResID "
        "WHERE TRes.FResType = 0 ORDER BY TDep.FID"));
    Statement res(m_connection, QStringLiteral("SELECT FRes FROM TRes WHERE FResID=?1"));
    Statement doc(m_connection, QStringLiteral("SELECT %1 FROM TDoc WHERE FDocID=?1").arg(DocFunctions::itemColumns()));
    QHash<int, bool> resourceHit;
    while (keepGoing() && links.step()) {
        const int docId = links.intValue(0);
        const int resId = links.intValue(1);
        if (m_found.contains(docId))
            continue;
        auto known = resourceHit.constFind(resId);
        if (known == resourceHit.constEnd()) {
            res.reset();
            res.bind(1, resId);
            bool hit = false;
            if (res.step()) {
                const QByteArray bytes = res.blobValue(0);
                m_bytesScanned += bytes.size();
                hit = matcher.contains(bytes);
            }
            known = resourceHit.insert(resId, hit);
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
