#pragma once
// Overwrites a copy of a password before it is let go, so it does not linger in freed memory.
// Only memory the copy owns alone is wiped: a QString or QByteArray shares its characters with
// its copies, so each holder wipes its own; a shared copy is only let go.

#include <QByteArray>
#include <QString>
#include <string>

namespace kestrum {

void wipeSecret(QString &text);
void wipeSecret(QByteArray &bytes);
void wipeSecret(std::string &text);

} // namespace kestrum
