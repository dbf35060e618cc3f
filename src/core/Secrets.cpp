#include "Secrets.h"

namespace kestrum::Secrets {

QString proxyPassword() { return {}; }
void setProxyPassword(const QString &) {}

} // namespace kestrum::Secrets
