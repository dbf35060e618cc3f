#pragma once
// The rows that drive the HTML parser: which tag and attribute name an address, what kind of
// thing it is, and whether it is fetched ("rs") or only made absolute ("ap"). Loaded once per run
// from "xml/HtmlParseCmd.xml"; every parser takes its own copy, so threads never share a cursor.

#include <QByteArray>
#include <QList>
#include <QString>

namespace kestrum {

struct ParseCommand
{
    QByteArray tag;     // tag name without "<"; "*" selects the wildcard pass
    QByteArray param;   // attribute holding the address, lower case
    QByteArray type;    // free text; "html" marks a page that is parsed in turn (frame pages)
    QByteArray cmd;     // "rs" fetch and rewrite to the local name, "ap" make absolute, "css" read
                        // the value (or, for param "#text", the element's text) as a style sheet
    // Optional condition on the tag, "attr:word word": the row applies only when the tag's
    // attribute holds one of the words (blank-separated, any case); a leading "!" turns it round.
    // A <link> is a style sheet or an icon only by what its rel says.
    QByteArray when = {};
};

class ParseCommandTable
{
public:
    ParseCommandTable() = default;
    explicit ParseCommandTable(QList<ParseCommand> rows) : m_rows(std::move(rows)) {}

    const QList<ParseCommand> &rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.isEmpty(); }

    // Reads the table file. A missing or malformed file gives an empty table, with the reason
    // (naming the file and, for bad XML, the line) in *error.
    static ParseCommandTable load(const QString &fileName, QString *error = nullptr);
    static ParseCommandTable fromXml(const QByteArray &xml, QString *error = nullptr);

    // The process-wide table: set once at start-up by the data module, read by every parser.
    static ParseCommandTable shared();
    static void setShared(const ParseCommandTable &table);

private:
    QList<ParseCommand> m_rows;
};

} // namespace kestrum
