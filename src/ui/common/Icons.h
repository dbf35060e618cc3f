#pragma once
// The program's pictures: the application icon, the tray icon and the few fixed pictures of the
// windows. Each comes from the icon theme when it has one and from the program folder otherwise;
// a missing file falls back to the application icon, never to an error.

#include <QIcon>
#include <QString>

namespace kestrum::ui::Icons {

// Desktops without an icon theme of their own (a bare X server, some tiling window managers)
// get Breeze, light or dark after the palette. Call once after the application exists.
void setUpTheme();

QIcon application();
QIcon tray();
// NAME from the icon theme, else the program folder's "pic/NAME.svg" or ".png".
QIcon named(const QString &name);

} // namespace kestrum::ui::Icons
