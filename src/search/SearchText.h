#pragma once
// The small text rules of searching: how typed text becomes words, how stored identifier lists
// are split and joined, and the letter folding that words and stored text share.

#include "core/AsciiCase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrum {

// The smallest index of a blank, tab, "+" or ",", or -1 when there is none.
qsizetype firstSeparator(const QString &text);

// Typed text into search words: lower-cased, split at the separators; a double-quoted phrase
// stays one word with its blanks. Empty words are dropped (an empty exclude word would reject
// everything).
QStringList splitWords(const QString &text);

// A stored comma list: trimmed; an empty text gives no entries, otherwise every piece between
// commas, unchanged.
QStringList splitList(const QString &text);
QString joinList(const QStringList &list);

} // namespace kestrum
