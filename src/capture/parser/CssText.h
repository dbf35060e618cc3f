#pragma once
// Reading style sheets for the addresses they name: "@import" rules (a string or url()) and every
// url() token, quoted or not, with CSS escapes decoded. Comments and other strings are stepped
// over, so a url( inside them names nothing. Works on the sheet's bytes; positions are 0-based.

#include <QByteArray>
#include <QList>

namespace kestrum::css {

struct Reference
{
    qsizetype begin = 0;   // the token to replace: the whole url(...), or the @import string
    qsizetype end = 0;
    QByteArray address;    // as written, escapes decoded, blanks around it trimmed
    bool import = false;   // names another style sheet
};

// Addresses that name nothing to fetch ("data:", in-page "#" references, empty) are left out.
QList<Reference> references(const QByteArray &sheet);

// The url() token that names a local file path ("/" separated) from a sheet or a style attribute:
// unquoted, with the few characters that would end it or the attribute around it percent-encoded.
QByteArray urlToken(const QByteArray &path);

} // namespace kestrum::css
