/*
 * Passes the lookup through unchanged to TLanguageApply::componentText, which chooses between the
 * file's entry and BUILTIN.
 */
#include "WindowText.h"

#include "core/LanguageApply.h"

namespace kestrum::ui {

QString windowText(const char *window, const char *key, const QString &builtIn)
{
    return TLanguageApply::componentText(window, key, builtIn);
}

} // namespace kestrum::ui
