#pragma once
// A row of the full-text index made ready away from the write lock. Reading a page's text and
// compressing the copy the index keeps cost more than handing the text to FTS5, and need nothing
// but the values the row was written with: a writer that knows them (a capture storing a new
// document) prepares the entry on another thread, and the connection that holds the write lock
// only puts it in. Putting it in is what draining the queue does for each key (the drain reads
// the entry from the stored row and puts it in the same way): what the index held for the key
// goes out, the new texts go in with their copy, and the key leaves the queue.

#include "store/fulltext/FullTextEntry.h"
#include "store/fulltext/TrigramTokens.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace kestrum {

class Connection;
class Statement;

namespace FullTextIndex {

struct PreparedRow
{
    qint64 key = 0;
    Entry entry;
    QByteArray packed;   // entry.pack()
    // The entry's six texts with their distinct tokens, when they were worked out beforehand:
    // the index is then given those, and the entry keeps only whether the row is present.
    std::vector<TextTokens> tokens;
};

// A document row as its writer bound it (null texts bind NULL, like Statement does): the same
// entry EntryReader would read back from it, with its tokens. Any thread.
struct DocumentValues
{
    qint64 id = 0;
    QString name, author, keyword, from, note;
    QByteArray content;
    int format = 1;
};
PreparedRow prepareDocument(const DocumentValues &row);
// The entry EntryReader read for KEY, packed for its copy (its tokens left to the index).
PreparedRow prepared(qint64 key, Entry entry);

// Puts prepared rows into the index of one connection, in the caller's transaction. No
// savepoint per row: FTS5 writes a segment of its own at each one. Used by one thread at a
// time, the statements prepared once.
class PreparedRowWriter
{
public:
    explicit PreparedRowWriter(Connection &connection);
    ~PreparedRowWriter();
    PreparedRowWriter(const PreparedRowWriter &) = delete;
    PreparedRowWriter &operator=(const PreparedRowWriter &) = delete;

    // Throws Error, and may leave part of the row written: the caller takes back its
    // transaction (or a savepoint around its rows), and the key stays queued.
    void write(const PreparedRow &row);

private:
    std::unique_ptr<Statement> m_copyOf, m_remove, m_insert, m_keep, m_forget, m_dequeue;
};

} // namespace FullTextIndex
} // namespace kestrum
