/*
 * Builds the tray menu from named actions of an action table and, only where a system tray exists,
 * an icon that carries the menu; clicks on that icon become the activated signal. The menu has no
 * parent and is deleted by the destructor, so it exists, filled, even when no icon does.
 */
#include "TrayIcon.h"

#include "common/ActionTable.h"
#include "common/Icons.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace kestrum::ui {

TrayIcon::TrayIcon(ActionTable &table, QObject *parent)
    : QObject(parent)
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("mnTray"));
    table.fill(m_menu, {QStringLiteral("cmViewMainForm"), QStringLiteral("cmViewSuspent"), QStringLiteral("cmViewTasks"),
                        QString(), QStringLiteral("cmToolOptions"), QStringLiteral("cmHelpAbout"), QStringLiteral("cmExit")});
    // Without a tray host m_icon stays null, so available() is false while menu() still returns
    // the filled menu.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(Icons::tray(), this);
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip(QStringLiteral("Kestrum"));
    // Status-notifier hosts seldom deliver double clicks, so a single click also toggles.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Context-menu and middle clicks emit nothing; the context menu handles the former.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT activated();
    });
    m_icon->show();
}

TrayIcon::~TrayIcon()
{
    delete m_menu;
}

bool TrayIcon::available() const
{
    // Tray availability is queried again at call time rather than taken from construction.
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace kestrum::ui
