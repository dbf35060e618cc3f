#pragma once
// Where the proxy password lives: the desktop's Secret Service (libsecret) when the session has
// one, otherwise a file in the configuration folder that only the user may read (mode 0600).
// With a KESTRUM_HOME the file is always used, so a separate home never reaches the keyring.
// Nothing here ever writes the secret to the log.

#include <QString>

namespace kestrum::Secrets {

// The stored proxy password; empty when none is stored or the store cannot be read.
QString proxyPassword();
// Stores it (an empty password removes it). Throws kestrum::Error when it cannot be stored.
void setProxyPassword(const QString &password);

} // namespace kestrum::Secrets
