#pragma once
// The "Help" commands: the help pages, the home page, technical support and the about box.

#include <QUrl>

namespace kestrum::ui {

class PanelContext;

// The project's pages, set at build time (CMake's KESTRUM_HOME_PAGE and KESTRUM_ISSUES_PAGE):
// shown by the about box and opened by the help commands. Invalid when the build set none, and
// then the commands and labels are left out.
namespace Maker {
QUrl homePageUrl();
QUrl issuesPageUrl();
}

// The help pages in the program folder ("help/index.html").
QUrl helpPageUrl();

void registerHelpCommands(PanelContext &context);

} // namespace kestrum::ui
