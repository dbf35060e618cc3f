#pragma once
// "search.his": the texts of the last advanced searches, one a line, at most ten lines, offered
// by the advanced page's word field. The first line is never pushed out.

#include <QString>
#include <QStringList>

namespace kestrum::SearchHistory {

constexpr int MaxLines = 10;

// The lines of the history file; a missing file is created empty. Throws Error when the file
// cannot be read or created.
QStringList loadHistory();

// Appends the text unless a line already equals it (letter case ignored), then drops the second
// line while there are more than ten, and saves. Blank text is not recorded. Throws Error when
// the file cannot be written.
void addHistory(const QString &text);

} // namespace kestrum::SearchHistory
