#pragma once
// The pieces the HTML parser is built from, shared by its single pass and by the row-by-row
// passes it is checked against: a table row made ready for matching, and the edits a row makes
// to a tag (a span of text replaced, and the resource that span now names, if any).

#include "core/ParseCommandTable.h"

#include <QByteArray>
#include <QList>

namespace kestrum::htmlparser {

struct Rule
{
    enum Kind { TagRow, Wildcard, StyleText, Nothing };
    Kind kind = Nothing;
    QByteArray tag;     // lower case, trimmed
    QByteArray param;   // lower case, trimmed
    QByteArray cmd;     // lower case, trimmed
    QByteArray type;    // as stored
    QByteArray when;
    bool iframe = false;

    static Rule from(const ParseCommand &row);
};

// A replacement of [begin, end) of a tag or text. When `resource` is set the new text is the
// local name given to `address` (in a style sheet, the url() token naming it): the name is only
// proposed here, since names are made unique in the order the rows register them.
struct Edit
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray text;
    bool resource = false;
    bool css = false;
    QByteArray address = {};
    QByteArray type = {};
};

// Where a proposed local name stands in a text: [at, at + size), the registration it waits for.
struct Slot
{
    qsizetype at;
    int size;
    int reg;
};

// Text with the places where a proposed name stands, in order.
struct NamedText
{
    QByteArray text;
    QList<Slot> slots;
    bool edited = false;

    // Replaces [begin, end), a proposed name when reg >= 0; returns how much longer the text got.
    qsizetype replace(qsizetype begin, qsizetype end, const QByteArray &with, int reg = -1);
    // Appends [begin, end) of another text with the names in it.
    void append(const NamedText &from, qsizetype begin, qsizetype end);
};

// The text a resource's local name takes at its place in the page.
QByteArray nameText(const QByteArray &name, bool css);

// Applies edits that do not overlap, back to front so the positions stay valid.
void applyEdits(QByteArray &text, QList<Edit> edits);

// The row's condition on the tag at tagAt of the text ("rel:stylesheet", "!rel:icon").
bool conditionHolds(const QByteArray &when, const QByteArray &text, qsizetype tagAt);

// The value a wildcard occurrence whose "=" is at eq gives: where its value text ends, and the
// value itself ([begin, end), quotes and blanks left out; empty when begin == end).
struct WildcardValue
{
    qsizetype textEnd = 0;
    qsizetype begin = 0;
    qsizetype end = 0;
};
WildcardValue wildcardValue(const QByteArray &text, qsizetype eq);

// Where an occurrence of the wildcard row's attribute name followed by "=" lies: the "=" at or
// after from + size of the name, the name starting at or after from; -1 when there is none.
qsizetype nextWildcard(const QByteArray &text, const QByteArray &param, qsizetype from, qsizetype end);

} // namespace kestrum::htmlparser
