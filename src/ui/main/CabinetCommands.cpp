#include "CabinetCommands.h"

#include "MainWindow.h"
#include "common/ActionTable.h"

#include <QMenu>

namespace kestrum::ui {

CabinetCommands::CabinetCommands(MainWindow &main)
    : QObject(&main)
    , m_main(main)
{
    m_main.actions().add(TActionSpec{
        .name = QStringLiteral("cmExit"),
        .caption = QStringLiteral("退出"),
        .hint = QStringLiteral("退出"),
        .shortcut = QKeySequence::Quit,
        .icon = QStringLiteral("application-exit"),
        .run = [this] { m_main.close(); },
    });
    m_main.actions().fill(m_main.menu(QStringLiteral("mnuCabinet")), {QStringLiteral("cmExit")});
}

} // namespace kestrum::ui
