#pragma once
// The "Cabinet" commands of the main window: new, open, reopen, save as, close, compact, change
// password and exit. The commands that close the database are refused while captures write into
// the cabinet, and tested again after each file dialog, since tasks may start while it is open.

#include "store/vfs/PageCipher.h"

#include <QObject>
#include <QString>

class QMenu;

namespace kestrum::ui {

class MainWindow;

class CabinetCommands : public QObject
{
    Q_OBJECT
public:
    // Registers the actions in the main window's table and fills the cabinet menu.
    explicit CabinetCommands(MainWindow &main);

    // The one place that says whether the open cabinet may be closed, replaced, copied or
    // compacted now: not while a capture is downloading into it.
    bool cabinetBusy() const;
    // The password rewrite waits for every task that has not ended, waiting ones included.
    bool passwordBusy() const;

    // The key derivation cost of new passwords (tests lower it).
    void setKeyCost(const cabvfs::KdfParams &kdf) { m_kdf = kdf; }

private:
    void newCabinet();
    void openCabinet();
    void reopenCabinet(int slot);
    void saveCabinetAs();
    void closeCabinet();
    void compactCabinet();
    void changePassword();

    // Refuses with the message under KEY when the cabinet is busy; true when refused.
    bool refusedWhileBusy(const char *key);
    QString askCabinetFile(bool save, const char *titleKey);
    bool confirmOverwrite(const QString &path);
    // Closes the current cabinet and opens PATH (nothing when empty) under a wait cursor;
    // failures are shown. Returns whether PATH is open afterwards.
    bool switchTo(const QString &path);
    bool openReporting(const QString &path);
    void showError(const QString &text);
    void refreshRecent();

    MainWindow &m_main;
    QMenu *m_reopenMenu = nullptr;
    cabvfs::KdfParams m_kdf = cabvfs::KdfParams::production();
};

} // namespace kestrum::ui
