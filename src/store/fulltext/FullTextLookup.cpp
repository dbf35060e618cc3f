#include "store/fulltext/FullTextLookup.h"

#include "store/fulltext/FullTextEntry.h"
#include "store/fulltext/FullTextIndex.h"
#include "store/fulltext/SearchableText.h"
#include "store/Statement.h"
#include "store/fulltext/TrigramTokens.h"

#include <algorithm>

namespace kestrum::FullTextIndex {

QString wordQuery(const QString &word, const QStringList &columns, Pieces pieces)
{
    // Every piece of three characters: the searches' texts hold white space exactly as the index
    // was given it (collapsed alike in the page's text), so a piece with a blank narrows as well
    // as any, and the pieces of common words together leave few rows besides the true matches.
    // Without positions in the index FTS5 has no phrase queries, so the pieces are ANDed.
    // A word of one or two characters of a CJK run is one token of the index, which holds such
    // pieces as they are: the rows holding it hold the word.
    if (const QByteArray piece = cjkPiece(word); !piece.isEmpty())
        return columns.isEmpty() ? QString() : u'"' + QString::fromUtf8(piece) + u'"';
    const QList<uint> chars = word.toUcs4();
    QStringList terms;
    for (qsizetype i = 0; i + 3 <= chars.size(); ++i) {
        const QList<uint> piece = chars.mid(i, 3);
        const bool blank = std::any_of(piece.begin(), piece.end(), [](uint c) { return QChar::isSpace(char32_t(c)); });
        if ((pieces == Pieces::Phrase && blank) || (pieces == Pieces::WithBlanks && !blank))
            continue;
        const QString trigram = QString::fromUcs4(reinterpret_cast<const char32_t *>(piece.constData()), 3);
        if (!terms.contains(trigram))
            terms << trigram;
    }
    // A phrase's words meet at junctions, which any text holding it holds as well.
    const QByteArray bytes = pieces == Pieces::Phrase ? word.toUtf8() : QByteArray();
    for (qsizetype i = 2; i + 2 < bytes.size(); ++i) {
        if (bytes[i] != ' ')
            continue;
        const QString junction = QString::fromLatin1(kJunctionMark + bytes.mid(i - 2, 5));
        if (isJunction(junction.toLatin1()) && !terms.contains(junction))
            terms << junction;
    }
    if (terms.isEmpty() || columns.isEmpty())
        return {};
    for (QString &t : terms)
        t = u'"' + QString(t).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return terms.join(QStringLiteral(" AND "));
}

QString candidateDocs(int parameter)
{
    return QStringLiteral("(SELECT rowid FROM TFtsText WHERE TFtsText MATCH ?%1 AND rowid>0 "
                          "UNION SELECT FKey FROM TFtsQueue WHERE FKey>0)").arg(parameter);
}

QString candidateResources(int parameter)
{
    return QStringLiteral("(SELECT -rowid FROM TFtsText WHERE TFtsText MATCH ?%1 AND rowid<0 "
                          "UNION SELECT -FKey FROM TFtsQueue WHERE FKey<0)").arg(parameter);
}

TKeys candidateKeys(Connection &connection, const QString &match)
{
    if (match.isEmpty())
        return std::nullopt;
    std::vector<qint64> keys;
    {
        Statement found(connection, QStringLiteral("SELECT rowid FROM TFtsText WHERE TFtsText MATCH ?1 ORDER BY rowid"));
        found.bind(1, match);
        while (found.step())
            keys.push_back(found.int64Value(0));
    }
    const auto indexed = keys.size();
    Statement queued(connection, QStringLiteral("SELECT FKey FROM TFtsQueue ORDER BY FKey"));
    while (queued.step())
        keys.push_back(queued.int64Value(0));
    std::inplace_merge(keys.begin(), keys.begin() + std::ptrdiff_t(indexed), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

TIndexedText::TIndexedText(Connection &connection) : m_connection(connection), m_indexed(searchable(connection))
{
    if (m_indexed) {
        Statement queued(connection, QStringLiteral("SELECT FKey FROM TFtsQueue"));
        while (queued.step())
            m_queued.insert(queued.int64Value(0));
        m_fromIndex = std::make_unique<Statement>(connection, QStringLiteral("SELECT FText FROM TFtsCopy WHERE FKey=?1"));
    }
}

TIndexedText::~TIndexedText() = default;

// Each read leaves its statement reset: an active statement would keep the connection from
// taking new SQL functions, which a search registers.
std::optional<Entry::Texts> TIndexedText::fromCopy(qint64 key)
{
    Statement &st = *m_fromIndex;
    st.reset();
    st.bind(1, key);
    std::optional<Entry::Texts> texts;
    if (st.step()) {
        // Even four empty names are joined by separators: no names at all is a damaged copy.
        const Entry::Texts read = Entry::textsOf(st.bytesView(0), m_buffer);
        if (!read.names.isEmpty())
            texts = read;
    }
    st.reset();
    return texts;
}

Entry::Texts TIndexedText::documentTexts(int docId)
{
    if (inCopy(docId)) {
        if (const auto texts = fromCopy(docId))
            return *texts;
        // A damaged copy must not lose the row: it is read as it stands, names included.
    }
    if (!m_doc)
        m_doc = std::make_unique<Statement>(m_connection,
            QStringLiteral(
                "SELECT FContent, FFormat, FPostil, CAST(FDocName AS BLOB), CAST(FAuthor AS BLOB), CAST(FKeyword AS BLOB), "
                "CAST(FFrom AS BLOB) FROM TDoc WHERE FDocID=?1"));
    Statement &st = *m_doc;
    st.reset();
    st.bind(1, docId);
    Entry::Texts texts;
    if (st.step()) {
        m_buffer = SearchableText::ofDocument(st.blobValue(0), st.intValue(1)).toUtf8();
        m_note = st.bytesView(2).toByteArray();
        m_names = st.bytesView(3).toByteArray();
        for (int i = 4; i < 7; ++i)
            m_names += Entry::kSeparator + st.bytesView(i).toByteArray();
        texts = {.names = m_names, .note = m_note, .content = m_buffer};
    }
    st.reset();
    return texts;
}

QByteArrayView TIndexedText::resource(int resId)
{
    const qint64 key = -qint64(resId);
    if (inCopy(key)) {
        if (const auto texts = fromCopy(key))
            return texts->content;
    }
    if (!m_res)
        m_res = std::make_unique<Statement>(m_connection, QStringLiteral("SELECT FRes FROM TRes WHERE FResID=?1 AND FResType=0"));
    Statement &st = *m_res;
    st.reset();
    st.bind(1, resId);
    QByteArrayView text("");
    if (st.step()) {
        m_buffer = SearchableText::ofResource(st.blobValue(0)).toUtf8();
        text = m_buffer;
    }
    st.reset();
    return text;
}

} // namespace kestrum::FullTextIndex
