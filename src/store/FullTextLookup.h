#pragma once
// How searches use the full-text index (FullTextIndex.h): the index expression for a word, the
// rows a search must look at, and the readable text its words are tested against.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrum {

class Connection;
class Statement;

namespace FullTextIndex {

// Where a search looks for a word: in one text at a time (each column, the content, the note),
// or in texts joined with blanks (the standard search's names), where a blank of the word may
// fall between two columns.
enum class Blanks { InText, MayJoinColumns };

// Index lookup for WORD (ASCII-folded UTF-8, as the searches fold their words) in COLUMNS: an
// FTS5 expression that every row holding WORD in one of COLUMNS matches, or empty when the
// index cannot narrow the search (a word of fewer than three characters, or no three of them
// without a blank where BLANKS says a blank may join columns). The index keeps no columns, so
// the rows holding the word in any column match: the searches' exact tests sort them out.
QString wordQuery(const QString &word, const QStringList &columns, Blanks blanks = Blanks::InText);
// Rows a search must look at for MATCH (an FTS5 expression from wordQuery, joined with AND/OR),
// bound to ?PARAMETER: an SQL list to use after "FDocID IN" (documents) or "FResID IN" (text
// resources), holding the rows the index finds and every queued row.
QString candidateDocs(int parameter);
QString candidateResources(int parameter);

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

    // Empty for a document that is gone or not of a text format.
    QByteArray document(int docId);
    QByteArray resource(int resId);

private:
    QByteArray lookup(Statement &st, qint64 id, bool fromIndex);

    Connection &m_connection;
    bool m_indexed = false;
    QSet<qint64> m_queued;
    std::unique_ptr<Statement> m_fromIndex;
    std::unique_ptr<Statement> m_doc;
    std::unique_ptr<Statement> m_res;
};

} // namespace FullTextIndex
} // namespace kestrum
