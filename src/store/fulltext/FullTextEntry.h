#pragma once
// One row of the full-text index: the six texts it indexes for a document or text resource,
// read from the row as it stands, and the compact copy of them the index keeps beside itself.
// The index holds tokens only (an FTS5 table without content), so it needs the texts it was
// given to take a row out again, and the searches test their words against the copy's content
// instead of decoding the page once more.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <memory>

namespace kestrum {

class Connection;
class Statement;

namespace FullTextIndex {

struct Entry
{
    bool present = false;   // false: the row is gone (or is a binary resource)
    QString names[4];       // title, author, keywords, address
    QString note;
    QString content;

    // The texts in the order of the index columns.
    QString column(int i) const { return i < 4 ? names[i] : i == 4 ? note : content; }
    // The same as UTF-8, each converted once and no larger than it needs.
    using Columns = std::array<QByteArray, 6>;
    Columns utf8() const;
    // What the index is given for the columns UTF8: the four names joined with blanks in the
    // first, as the standard search joins them (so the pieces and junctions that cross from one
    // name to the next are in the index), nothing in the other three; the note and content as
    // they are (shared, not copied).
    static Columns indexed(const Columns &utf8);

    // The copy kept by the index: the six texts as UTF-8, split by a byte UTF-8 never holds,
    // compressed.
    QByteArray pack() const { return pack(utf8()); }
    static QByteArray pack(const Columns &utf8);
    static Entry unpack(QByteArrayView packed);
    // The texts of a packed copy a search reads, as UTF-8: views into BUFFER, which is given the
    // whole copy unpacked (its memory reused from call to call). All empty for a damaged copy.
    struct Texts
    {
        QByteArrayView names{""};   // the four names, the separator between them
        QByteArrayView note{""};
        QByteArrayView content{""};
    };
    static constexpr char kSeparator = '\xFF';
    // Whether PACKED is a copy of exactly the texts UTF8, unpacked and compared a piece at a time.
    static bool holds(QByteArrayView packed, const Columns &utf8);
    static Texts textsOf(QByteArrayView packed, QByteArray &buffer);
};

// Reads what the index should hold for a key (a document's identifier, or a text resource's
// negated identifier).
class EntryReader
{
public:
    explicit EntryReader(Connection &c);
    ~EntryReader();
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    Entry read(qint64 key);

private:
    std::unique_ptr<Statement> m_doc;
    std::unique_ptr<Statement> m_res;
};

} // namespace FullTextIndex
} // namespace kestrum
