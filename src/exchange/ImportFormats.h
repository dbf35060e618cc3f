#pragma once
// Which files an import takes and as what: the document format of a file name by the extension
// lists of the settings (text, HTML, MHT, picture), and those extensions for a directory walk.

#include <QString>
#include <QStringList>

namespace kestrum::ImportFormats {

// 0 text, 1 HTML, 2 MHT, 6 picture, -1 unknown. The extension is cut before "?" and "#". Uses
// the settings' lists when a settings object exists, otherwise the standard lists.
int formatOf(const QString &fileName);

// The lower-case extensions with their dots, text, HTML, MHT and picture lists in that order.
QStringList extensions();

} // namespace kestrum::ImportFormats
