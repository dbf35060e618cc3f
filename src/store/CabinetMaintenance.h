#pragma once
// The cabinet commands that rewrite or copy the open cabinet's file: change its password,
// compact it, and the byte copy behind Save As. Each leaves the same cabinet open as before.
// The rewrites follow the long-work contract (core/LongWork.h): CONTROL's progress is called
// while the copy is written (at most every 50 ms, as SQLite steps through it), and its cancel
// token interrupts the copy at its next step, leaving the file as it was.

#include "core/LongWork.h"
#include "store/vfs/PageCipher.h"

#include <QString>

namespace kestrum {

class Connection;

using TMaintenanceControl = TWorkControl<>;

// Whether TYPED (already trimmed) is the password of the cabinet open on CONNECTION; empty for a
// plain one. No copy of the password is kept, so a protected cabinet's is checked against the
// file itself (one key derivation).
bool isCabinetPassword(const Connection &connection, const QString &typed);

// Changes the password of the cabinet open on CONNECTION. OLDTYPED, trimmed, must equal the
// password the cabinet was opened with, exactly; otherwise nothing changes and Error(Str_50) is
// raised. An empty NEWPASSWORD removes the protection; any other sets it (the engine takes any
// length; the dialog keeps it to 12 characters), but one with blanks at either end is refused. The cabinet is rewritten to a private copy that
// replaces the file only once it is complete, then reopened with the new password. KDF is the
// key derivation cost of the new protection (tests pass a cheap one). False when cancelled.
bool changeCabinetPassword(Connection &connection, const QString &oldTyped, const QString &newPassword,
                           const cabvfs::KdfParams &kdf = cabvfs::KdfParams::production(),
                           const TMaintenanceControl &control = {});

// Compacts the cabinet open on CONNECTION in place: same path, same password, every identifier
// kept, and reopens it. False when cancelled.
bool compactCabinet(Connection &connection, const TMaintenanceControl &control = {});

// The byte copy of Save As: the closed cabinet FROM becomes TO (replaced when it exists), with
// its password. The copy is written beside TO and renamed into place, so a failed copy never
// leaves half a cabinet under TO's name. Returns false when it failed; Save As goes on to open TO
// either way and reports what it finds there.
bool copyCabinetFile(const QString &from, const QString &to);

} // namespace kestrum
