#pragma once
// Messages of the capture windows: the language file's text under [WINDOW] KEY, or the built-in
// text when the file has none.

#include "core/LanguageApply.h"

#include <QString>

namespace kestrum::ui {

inline QString captureText(const char *window, const char *key, const QString &builtIn)
{
    const TWindowTexts texts = TLanguageApply::windowTexts(QLatin1String(window));
    const TComponentTexts *c = texts.component(QLatin1String(key));
    return c && !c->text.isEmpty() ? c->text : builtIn;
}

} // namespace kestrum::ui
