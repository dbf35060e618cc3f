#pragma once
// Text files that may come from an older installation (settings, language files, search history,
// command files) are UTF-8 when they are valid UTF-8 and GB18030 otherwise.

#include <QByteArray>
#include <QString>

namespace kestrum {

bool isValidUtf8(const QByteArray &bytes);
QString decodeLegacyText(const QByteArray &bytes);   // drops a UTF-8 byte order mark

} // namespace kestrum
