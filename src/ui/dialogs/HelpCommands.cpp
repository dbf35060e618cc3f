#include "HelpCommands.h"

#include "common/ActionTable.h"
#include "main/MainWindow.h"

namespace kestrum::ui {

void registerHelpCommands(MainWindow &main)
{
    main.actions().add(TActionSpec{
        .name = QStringLiteral("cmHelpAbout"),
        .caption = QStringLiteral("关于..."),
        .hint = QStringLiteral("关于..."),
        .icon = QStringLiteral("help-about"),
    });
    main.actions().fill(main.menu(QStringLiteral("mnuHelp")), {QStringLiteral("cmHelpAbout")});
}

} // namespace kestrum::ui
