#pragma once
// Wires the import and export wizards into the main window's folder commands.

namespace kestrum::ui {

class MainWindow;

void installExchangeWindows(MainWindow &main);

} // namespace kestrum::ui
