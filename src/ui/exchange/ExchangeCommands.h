#pragma once
// Wires the import and export wizards into the main window's folder commands.

namespace kestrum::ui {

class PanelContext;

void installExchangeWindows(PanelContext &context);

} // namespace kestrum::ui
