#pragma once
// The "Cabinet" commands of the main window: new, open, reopen, save as, close, compact, change
// password and exit, each refused while captures write into the cabinet.

#include <QObject>

namespace kestrum::ui {

class MainWindow;

class CabinetCommands : public QObject
{
    Q_OBJECT
public:
    // Registers the actions in the main window's table and fills the cabinet menu.
    explicit CabinetCommands(MainWindow &main);

private:
    MainWindow &m_main;
};

} // namespace kestrum::ui
