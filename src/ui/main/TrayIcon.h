#pragma once
// The notification-area icon and its menu. Desktops without a tray host (plain X servers, GNOME
// without the AppIndicator extension) get no icon, and the main window then never hides itself
// into one. A click or a double click shows or minimises the main window.

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace kestrum::ui {

class ActionTable;

class TrayIcon : public QObject
{
    Q_OBJECT
public:
    // Menu entries point at the named actions of TABLE.
    TrayIcon(ActionTable &table, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether an icon is really in a tray now.
    bool available() const;
    QMenu *menu() const { return m_menu; }

Q_SIGNALS:
    void activated();

private:
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu;
};

} // namespace kestrum::ui
