#pragma once
// The cabinet sequences the main window and kestrum-cli are built from: close the current
// cabinet, create a cabinet file from the template, open a cabinet file, and the first-start
// choice of "default.cbt". The windows add their own steps (lists, browser pane) around these.
// Whatever closes the open cabinet first stops the long operation working on it and removes the
// capture tasks bound to it (see core/LongWork.h); the windows disable these commands while
// TBusyState::isBusy() and test it again after their file dialogs return.

#include <QString>

namespace kestrum {

class TdmData;
class TFolderTree;

class TCabinetSession
{
public:
    TCabinetSession(TdmData &data, TFolderTree &tree);

    // Saves the tree cache and marks the cabinet closed in order (when connected), empties the
    // tree and closes the cabinet in the data module (recent list updated).
    void closeCurrentCabinet();
    // Copies "template.tcb" to PATH, replacing a file that is there. Fails with ErrMsg_1 when
    // the template is missing (the open cabinet stays open); otherwise the database is
    // disconnected first.
    void createCabinetFile(const QString &path);
    // Opens PATH in the data module and fills the tree from the cache or the table. Returns
    // whether the tree came from the cache. With MAKECURRENT false the current cabinet of the
    // settings is left alone (kestrum-cli --cabinet).
    bool openCabinetFile(const QString &path, bool makeCurrent = true);

    // "Pellary [PATH]"
    static QString caption(const QString &path);
    // First start: with no current cabinet, "default.cbt" in the data folder is created from the
    // template when missing (never overwritten) and becomes the current cabinet. Returns the
    // current cabinet. A failed copy is not reported here; opening the file reports it.
    static QString ensureCurrentCabinet();
    // Copies the template to PATH without touching any connection. Throws ErrMsg_1 or a write
    // error.
    static void copyTemplate(const QString &path);

private:
    TdmData &m_data;
    TFolderTree &m_tree;
};

} // namespace kestrum
