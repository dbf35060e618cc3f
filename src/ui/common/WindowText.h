#pragma once
// The one way window code reads a text of its own: the entry KEY in WINDOW's section of the
// chosen language file (frmMain, frmOptions, frmSuspend, ...), or the built-in Chinese text when
// the file has none. Texts the language walker applies to components by name need no call here.

#include <QString>

namespace kestrum::ui {

QString windowText(const char *window, const char *key, const QString &builtIn);

} // namespace kestrum::ui
