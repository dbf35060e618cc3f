#pragma once
// The "Help" commands: the help pages, the home page, technical support and the about box.

namespace kestrum::ui {

class MainWindow;

void registerHelpCommands(MainWindow &main);

} // namespace kestrum::ui
