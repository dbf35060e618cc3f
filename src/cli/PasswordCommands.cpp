// kestrum-cli cabinet password and compaction: passwd, compact. Passwords come from standard
// input only (never the command line or the environment, where other users and logs see them).
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/SecretWipe.h"
#include "store/CabinetFile.h"
#include "store/CabinetMaintenance.h"
#include "store/CabinetSession.h"
#include "store/Connection.h"
#include "store/dmData.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

// One line of standard input; on a terminal LABEL is shown and the typing is not echoed.
// Nothing at all (end of input) gives no value.
std::optional<QString> readSecretLine(CliContext &ctx, const QString &label)
{
    if (isatty(STDIN_FILENO))
        ctx.err << label << Qt::flush;
    std::optional<QString> line = readHiddenLine(ctx.err);
    if (line && line->endsWith(QLatin1Char('\r')))
        line->chop(1);
    return line;
}

void printDone(CliContext &ctx, const QString &path, bool isProtected, const QString &text)
{
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("cabinet"), path}, {QStringLiteral("protected"), isProtected}});
    else
        ctx.out << text << '\n';
}

int runPasswd(CliContext &ctx, const QStringList &args)
{
    // The key cost of the new password: libsodium's "moderate" limits (about half a second and
    // 256 MiB per opening), or its "interactive" ones for scripts that open the cabinet often.
    cabvfs::KdfParams kdf = cabvfs::KdfParams::production();
    if (args == QStringList{QStringLiteral("--key-cost"), QStringLiteral("interactive")}) {
        kdf = cabvfs::KdfParams::interactive();
    } else if (!args.isEmpty() && args != QStringList{QStringLiteral("--key-cost"), QStringLiteral("moderate")}) {
        return usage(ctx, QStringLiteral("passwd [--key-cost moderate|interactive]"
                                         "  (old and new password as two lines on standard input)"));
    }
    std::optional<QString> oldTyped = readSecretLine(ctx, QStringLiteral("旧口令："));
    std::optional<QString> newTyped = readSecretLine(ctx, QStringLiteral("新口令："));
    // The typed passwords are wiped on every way out, once the keys are derived.
    const auto wipeTyped = qScopeGuard([&] {
        for (std::optional<QString> *typed : {&oldTyped, &newTyped}) {
            if (*typed)
                wipeSecret(**typed);
        }
    });
    if (!oldTyped || !newTyped)
        throw Error(QStringLiteral("passwd needs the old and the new password as two lines on standard input "
                                   "(an empty line for none)."));
    if (isatty(STDIN_FILENO)) {
        std::optional<QString> confirm = readSecretLine(ctx, QStringLiteral("确认新口令："));
        const bool same = confirm == newTyped;
        if (confirm)
            wipeSecret(*confirm);
        if (!same)
            throw Error(lang("Str_30"));
    }

    TLanguage::instance().create();
    std::unique_ptr<TGlobal> ownGlobal;
    if (!TGlobal::exists())
        ownGlobal = std::make_unique<TGlobal>();
    const QString path = QFileInfo(ctx.cabinet.isEmpty() ? TCabinetSession::ensureCurrentCabinet() : ctx.cabinet)
                             .absoluteFilePath();
    // The cabinet opens with the old password when it has one; a plain cabinet was opened with
    // none, so only an empty old password matches it.
    const bool wasProtected = classifyCabinetFile(path) == CabinetFileKind::Protected;
    Connection connection;
    try {
        TdmData::openDatabaseFile(connection, path, wasProtected ? oldTyped->trimmed() : QString(), nullptr,
                                  [&](Connection &c) {
                                      if (TdmData::readLayoutVersion(c).isEmpty())
                                          throw Error(langArg("ErrMsg_2", {path}));
                                  });
    } catch (const Error &) {
        if (wasProtected && connection.openFailureCode() == SQLITE_AUTH)
            throw Error(lang("Str_50"));
        throw;
    }
    changeCabinetPassword(connection, *oldTyped, *newTyped, kdf);
    connection.close();
    const bool isProtected = !newTyped->isEmpty();
    printDone(ctx, path, isProtected,
              isProtected ? QStringLiteral("The cabinet %1 has its new password.").arg(path)
                          : QStringLiteral("The cabinet %1 has no password now.").arg(path));
    return 0;
}

int runCompact(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return usage(ctx, QStringLiteral("compact"));
    CliCabinet cabinet(ctx);
    const qint64 before = QFileInfo(cabinet.path()).size();
    compactCabinet(cabinet.db());
    const bool isProtected = cabinet.db().isProtected();
    const QString path = cabinet.path();
    cabinet.close();
    const qint64 after = QFileInfo(path).size();
    printDone(ctx, path, isProtected,
              QStringLiteral("Compacted %1: %2 bytes, was %3.").arg(path).arg(after).arg(before));
    return 0;
}

const CliRegistration registration{
    {QStringLiteral("passwd"), QStringLiteral("passwd [--key-cost moderate|interactive]"),
     QStringLiteral("set, change or remove the cabinet password (old and new on standard input)"), runPasswd},
    {QStringLiteral("compact"), QStringLiteral("compact"),
     QStringLiteral("compact the cabinet in place, keeping its password and identifiers"), runCompact},
};

} // namespace
