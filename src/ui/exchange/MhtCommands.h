#pragma once
// "Convert to web page" (cmDocToHtml): each MHT document selected in the list gets a web page
// document beside it, the archive's parts becoming its resources; the archives stay.

namespace kestrum::ui {

class PanelContext;

void installMhtCommands(PanelContext &context);

} // namespace kestrum::ui
