#pragma once
// The "Help" commands: the help pages, the home page, technical support and the about box.

#include <QUrl>

namespace kestrum::ui {

class MainWindow;

// The maker's addresses, shown by the about box and opened by the help commands.
namespace Maker {
inline constexpr char HomePage[] = "https://kestrum.example.org";
inline constexpr char SupportEmail[] = "support@kestrum.example.org";
QUrl homePageUrl();
QUrl supportMailUrl();   // mailto:
}

// The help pages in the program folder ("help/index.html").
QUrl helpPageUrl();

void registerHelpCommands(MainWindow &main);

} // namespace kestrum::ui
