#pragma once
// The standard search: fills a document list with the documents whose title, author, keywords
// or source address contain a text and, in content mode, also those whose content, note or
// text resources (frame pages) contain it. Each document is listed once. Content is tested as a
// reader sees it (SearchableText.h), and the full-text index, where the cabinet has one, narrows
// the rows to test; it never decides alone. A run follows the
// long-work contract (core/LongWork.h): it reports progress through its control, stops at the
// next row when the control's cancel token is set (keeping the rows it has added) or when its
// cabinet was closed under it, and never lets the event loop run.

#include "core/LongWork.h"
#include "store/fulltext/FullTextLookup.h"

#include <QSet>
#include <QString>
#include <functional>

namespace kestrum {

class Connection;
class Statement;
class TDocListModel;
class TFoldedMatcher;
struct TDocItemData;

// Rows listed so far and content bytes looked at.
using TStandardSearchControl = TWorkControl<int, qint64>;

class TKSSearch
{
public:
    // Empties the list.
    TKSSearch(Connection &connection, const QString &searchText, TDocListModel &list,
              const TStandardSearchControl &control = {});

    void runByNames();
    void runWithContent();

    QString searchText() const { return m_text; }
    bool stopped() const { return m_stopped; }
    // Content bytes looked at by the last content run (documents, notes and text resources).
    qint64 bytesScanned() const { return m_bytesScanned; }
    // Documents the last content run took or left by the index alone, without reading their text.
    int decidedByIndex() const { return m_decidedByIndex; }

private:
    bool keepGoing();
    // Indexes what waits to be, where the cabinet has the index.
    void catchUp();
    // Asks the index (where the cabinet has one) for the rows the names and, WITHCONTENT, the
    // texts are tested in.
    void lookUp(bool withContent);
    // Calls ROW with COLUMNS of each document CONDITION selects (?1 is the folded text), in id
    // order, among KEYS where the index narrowed the search, until the run stops.
    void eachDocument(const QString &columns, const QString &condition, const FullTextIndex::TKeys &keys,
                      const std::function<void(const Statement &)> &row);
    // Lists the documents CONDITION selects, each once.
    void addNameMatches(const QString &condition);
    // Steps 1 and 2 in one pass over the index's candidates: each is tested by the names,
    // content and note its copy holds, and its row is read for a hit only (a row still queued is
    // read whole). Rows found by name are listed as they are found, those found by text after them.
    void findByIndex(const TFoldedMatcher &matcher, FullTextIndex::TIndexedText &text);
    // Whether MATCHER finds its text in the content or else the note of TEXTS (counted as read).
    bool textHit(const TFoldedMatcher &matcher, const FullTextIndex::Entry::Texts &texts);
    // Reads the list row of a text or HTML document; false for any other.
    bool readTextDocument(int docId, TDocItemData *d);
    // Lists a document found, and shows it at once.
    void list(const TDocItemData &d);
    // Between rows: progress now and then, and whether the cabinet is still the one searched.
    void tick();

    Connection &m_connection;
    TDocListModel &m_list;
    QString m_text;            // trimmed
    QByteArray m_folded;       // the text as UTF-8, ASCII letters in lower case
    QSet<int> m_found;
    TStandardSearchControl m_control;
    QString m_cabinet;
    TProgressPacer m_pacer;
    bool m_stopped = false;
    bool m_indexed = false;    // the cabinet has the full-text index
    FullTextIndex::TKeys m_nameKeys;
    FullTextIndex::TKeys m_textKeys;
    qint64 m_bytesScanned = 0;
    int m_decidedByIndex = 0;
};

} // namespace kestrum
