/*
 * Runs a command's work and turns any kestrum::Error or std::exception it throws into a debug log
 * line and a critical message box over PARENT, so the caller only sees true or false.
 */
#include "Guarded.h"

#include "Dialogs.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Language.h"

#include <exception>

namespace kestrum::ui {

bool runGuarded(QWidget *parent, const std::function<void()> &work)
{
    QString message;
    try {
        work();
        return true;
    } catch (const Error &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    }
    DebugLog::writeLineNoThrow(message);
    Dialogs::critical(parent, lang("AppTitle"), message);
    return false;
}

} // namespace kestrum::ui
