/*
 * Prepares one index row and writes it. prepareDocument turns a document's columns into a packed
 * UTF-8 copy plus the distinct tokens of each of its six indexed texts; prepared wraps an entry
 * read elsewhere. PreparedRowWriter prepares its statements once and, for each row, takes out the
 * old index entry by the copy kept in TFtsCopy, inserts the new texts, keeps their copy, then
 * dequeues the key, all in the caller's transaction.
 */
#include "store/fulltext/PreparedIndexRow.h"

#include "store/fulltext/SearchableText.h"
#include "store/Statement.h"

namespace kestrum::FullTextIndex {

namespace {

// What the index reads from a text column: its bytes as UTF-8, never null.
QString asStored(const QString &text)
{
    // The UTF-8 round trip gives the very text the index would read back from the column.
    const QString s = QString::fromUtf8(text.toUtf8());
    return s.isNull() ? QStringLiteral("") : s;
}

// Binds the key to ?1 and E's six indexed texts to ?2 to ?7, in the index's column order, then
// runs the statement.
void bindEntry(Statement &st, qint64 key, const Entry &e)
{
    const Entry::Columns texts = Entry::indexed(e.utf8());
    st.reset();
    st.bind(1, key);
    for (int i = 0; i < 6; ++i)
        st.bindText(2 + i, texts[std::size_t(i)]);
    st.exec();
}

void bindTexts(Statement &st, qint64 key, const std::vector<TextTokens> &texts)
{
    st.reset();
    st.bind(1, key);
    for (int i = 0; i < 6; ++i)
        st.bindText(2 + i, texts[std::size_t(i)].text);
    st.exec();
}

} // namespace

PreparedRow prepareDocument(const DocumentValues &row)
{
    Entry::Columns utf8;
    {
        Entry e;
        const QString *names[4] = {&row.name, &row.author, &row.keyword, &row.from};
        for (int i = 0; i < 4; ++i)
            e.names[i] = asStored(*names[i]);
        e.note = asStored(row.note);
        e.content = SearchableText::ofDocument(row.content, row.format);
        if (e.content.isNull())
            e.content = QLatin1String("");
        utf8 = e.utf8();
    }
    // The texts stay as UTF-8 beside their tokens (what the index is given), not twice; the
    // entry keeps only that the row is present.
    PreparedRow p{row.id, Entry{}, Entry::pack(utf8), {}};
    p.entry.present = true;
    // One token set per indexed text, in the order bindTexts reads them.
    p.tokens.reserve(6);
    for (const QByteArray &text : Entry::indexed(utf8))
        p.tokens.push_back(distinctTokens(text));
    return p;
}

PreparedRow prepared(qint64 key, Entry entry)
{
    PreparedRow p{key, std::move(entry), {}, {}};
    // An absent entry leaves nothing packed, and write then only takes out the old entry and
    // dequeues the key.
    if (p.entry.present)
        p.packed = p.entry.pack();
    return p;
}

PreparedRowWriter::PreparedRowWriter(Connection &connection)
    : m_copyOf(std::make_unique<Statement>(connection, QStringLiteral("SELECT FText FROM TFtsCopy WHERE FKey=?1")))
    , m_remove(std::make_unique<Statement>(connection, QStringLiteral(
          "INSERT INTO TFtsText(TFtsText, rowid, FDocName, FAuthor, FKeyword, FFrom, FPostil, FContent) "
          "VALUES('delete', ?1, ?2, ?3, ?4, ?5, ?6, ?7)")))
    , m_insert(std::make_unique<Statement>(connection, QStringLiteral(
          "INSERT INTO TFtsText(rowid, FDocName, FAuthor, FKeyword, FFrom, FPostil, FContent) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")))
    , m_keep(std::make_unique<Statement>(connection, QStringLiteral("INSERT OR REPLACE INTO TFtsCopy(FKey, FText) VALUES(?1, ?2)")))
    , m_forget(std::make_unique<Statement>(connection, QStringLiteral("DELETE FROM TFtsCopy WHERE FKey=?1")))
    , m_dequeue(std::make_unique<Statement>(connection, QStringLiteral("DELETE FROM TFtsQueue WHERE FKey=?1")))
{
}

PreparedRowWriter::~PreparedRowWriter() = default;

void PreparedRowWriter::write(const PreparedRow &row)
{
    // A table without content takes a row out only by the very texts it was given.
    m_copyOf->reset();
    m_copyOf->bind(1, row.key);
    const bool hadCopy = m_copyOf->step();
    const QByteArray old = hadCopy ? m_copyOf->blobValue(0) : QByteArray();
    m_copyOf->reset();
    if (hadCopy) {
        const Entry was = Entry::unpack(old);
        // A copy of an absent row left nothing in the index to take out.
        if (was.present)
            bindEntry(*m_remove, row.key, was);
        m_forget->reset();
        m_forget->bind(1, row.key);
        m_forget->exec();
    }
    if (row.entry.present) {
        // Only rows from prepareDocument carry six token sets; rows from prepared() carry none and
        // are inserted from their entry's texts.
        if (row.tokens.size() == 6) {
            const TokenReplay replay(row.tokens.data(), 6);
            bindTexts(*m_insert, row.key, row.tokens);
        } else {
            bindEntry(*m_insert, row.key, row.entry);
        }
        // This packed copy is what the next write of the same key removes the entry by.
        m_keep->reset();
        m_keep->bind(1, row.key);
        m_keep->bind(2, row.packed);
        m_keep->exec();
    }
    // The key leaves the queue even where the row is gone.
    m_dequeue->reset();
    m_dequeue->bind(1, row.key);
    m_dequeue->exec();
}

} // namespace kestrum::FullTextIndex
