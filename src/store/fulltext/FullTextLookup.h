#pragma once
// How searches use the full-text index (FullTextIndex.h): the index expression for a word, the
// rows a search must look at, and the readable text its words are tested against.

#include "store/fulltext/FullTextEntry.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace kestrum {

class Connection;
class Statement;

namespace FullTextIndex {

// Which pieces of three characters of a word a lookup asks for: all of them (the word is looked
// for in one text at a time: each column, the content, the note); those without a blank and the
// junctions of its words (TrigramTokens.h), for a phrase looked for in one text or in the names
// joined with blanks (the standard search), which the index holds joined alike; or those with a
// blank (for a phrase that has no other: "a b c").
enum class Pieces { All, Phrase, WithBlanks };

// Index lookup for WORD (ASCII-folded UTF-8, as the searches fold their words) in COLUMNS: an
// FTS5 expression that every row holding WORD in one of COLUMNS matches, or empty when the
// index cannot narrow the search (a word of fewer than three characters but for one or two
// characters of a CJK run, which the index holds whole, or none of the PIECES asked for). The index keeps no columns, so the rows holding the word in any column match: the
// searches' exact tests sort them out.
QString wordQuery(const QString &word, const QStringList &columns, Pieces pieces = Pieces::All);
// Rows a search must look at for MATCH (an FTS5 expression from wordQuery, joined with AND/OR),
// bound to ?PARAMETER: an SQL list to use after "FDocID IN" (documents) or "FResID IN" (text
// resources), holding the rows the index finds and every queued row.
QString candidateDocs(int parameter);
QString candidateResources(int parameter);

// The rows (documents by identifier, text resources by negated identifier) a search must look
// at, ascending; no value where every row must be looked at.
using TKeys = std::optional<std::vector<qint64>>;
// The rows the index finds for MATCH (as above) and every queued row; every row when MATCH is
// empty.
TKeys candidateKeys(Connection &connection, const QString &match);

// The readable text (UTF-8) a search tests its words against: taken from the index's copy where
// it holds the row as it stands, worked out from the row where the row is still queued or the
// cabinet has no index.
class TIndexedText
{
public:
    explicit TIndexedText(Connection &connection);
    ~TIndexedText();
    TIndexedText(const TIndexedText &) = delete;
    TIndexedText &operator=(const TIndexedText &) = delete;

    // A document's content (empty for a document that is gone or not of a text format) and
    // note; a text resource's content. Valid until the next call.
    Entry::Texts documentTexts(int docId);
    QByteArrayView document(int docId) { return documentTexts(docId).content; }
    QByteArrayView resource(int resId);

    // Whether the texts of KEY come from the index's copy, which holds the names as well.
    bool inCopy(qint64 key) const { return m_indexed && !m_queued.contains(key); }

private:
    // The texts of KEY's copy; none where the copy is damaged.
    std::optional<Entry::Texts> fromCopy(qint64 key);

    Connection &m_connection;
    bool m_indexed = false;
    QSet<qint64> m_queued;
    std::unique_ptr<Statement> m_fromIndex;
    std::unique_ptr<Statement> m_doc;
    std::unique_ptr<Statement> m_res;
    QByteArray m_buffer;   // the text last read
    QByteArray m_note;
    QByteArray m_names;
};

} // namespace FullTextIndex
} // namespace kestrum
