#pragma once
// Migrate: brings a cabinet of an older layout to the current one by copying a fresh template
// and carrying the old cabinet's rows into it. The old cabinet is only ever read; the new file
// appears (or is replaced) only when every row has been copied. Progress goes through the hooks
// and a stop through their cancel token; nothing lets the event loop run.

#include <QString>
#include <atomic>
#include <functional>

namespace kestrum {

struct MigrationHooks
{
    // "This file already exists, replace existing file?": true only for Yes.
    std::function<bool(const QString &question)> confirmReplace;
    // A protected old cabinet: false when the user gives up.
    std::function<bool(const QString &cabinet, QString *password)> askPassword;
    std::function<void()> copyStarted;                            // show the progress window
    std::function<void(int count, int total, int percent)> progress;
    std::function<void()> copyFinished;                           // close it (also on failure)
    // Read after every row: the copy ends, nothing is written under the new name.
    const std::atomic<bool> *cancel = nullptr;
};

enum class MigrationOutcome { Migrated, Declined, Cancelled };

// "template.tcb" in the folder named by "App Path" (HKEY_LOCAL_MACHINE), or in the program
// folder when the value is missing.
QString defaultTemplatePath();

// Throws Error with the finished message for every refusal and failure; Declined when the user
// said No to replacing the new file or gave up on the password.
MigrationOutcome migrate(const QString &oldCabinet, const QString &newCabinet,
                         const QString &templateFile, const MigrationHooks &hooks);

} // namespace kestrum
