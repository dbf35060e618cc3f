// kestrum-cli exchange commands: export, copy, import, import-dir, import-cabinet.
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "core/Error.h"
#include "core/Language.h"
#include "exchange/CopyFolderTree.h"
#include "exchange/ExportToDisk.h"
#include "exchange/ImportDirectory.h"
#include "exchange/ImportFiles.h"
#include "exchange/ImportFormats.h"
#include "store/CabinetFile.h"
#include "store/Connection.h"
#include "store/Tallyx.h"
#include "store/dmData.h"

#include <QFileInfo>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

// Opens another cabinet (password from standard input when it has one) and checks its layout
// and that FOLDER is in it.
void openOtherCabinet(Connection &connection, const QString &path, IPasswordPrompt *prompt, int folder)
{
    // The absolute path is used both to open the file and to check it, so a relative argument
    // names the same file in both steps.
    const QString full = QFileInfo(path).absoluteFilePath();
    // checkCabinet is passed in to run on the connection that openDatabaseFile opens, and the
    // prompt is there for a protected cabinet.
    TdmData::openDatabaseFile(connection, full, QString(), prompt,
                              [&](Connection &c) { TdmData::checkCabinet(c, full); });
    // The error names the path as it was typed, not its absolute form.
    requireFolder(connection, folder, path);
}

// Example: 12 of 15 documents in 3 folders prints "Exported: 12 documents of 15, 3 folders", and
// the "of 15" part appears only when the two counts differ. The exit status is 0 even when the
// work was cancelled.
int report(CliContext &ctx, const TExchangeCounts &counts, const QString &what)
{
    if (ctx.json) {
        const QJsonObject o{{QStringLiteral("folders"), counts.foldersDone},
                            {QStringLiteral("documents"), counts.docsDone},
                            {QStringLiteral("documentsTotal"), counts.docsTotal},
                            {QStringLiteral("cancelled"), counts.cancelled}};
        printJson(ctx, o);
    } else {
        ctx.out << what << ": " << counts.docsDone << " documents";
        if (counts.docsDone != counts.docsTotal)
            ctx.out << " of " << counts.docsTotal;
        ctx.out << ", " << counts.foldersDone << " folders\n";
    }
    return 0;
}

int exportCommand(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("export FOLDER DIR"));
    const int folder = positiveNumber(args.at(0), "folder");
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder);
    CliProgress bar(ctx);
    const TExchangeCounts counts = ExportFolderToDisk(folder, true, cab.db(), args.at(1), bar.control());
    return report(ctx, counts, QStringLiteral("Exported"));
}

int copyCommand(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 3)
        return usage(ctx, QStringLiteral("copy FOLDER CABINET PARENT"));
    const int folder = positiveNumber(args.at(0), "folder");
    const int parent = positiveNumber(args.at(2), "folder");
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder);
    CliProgress bar(ctx);
    TExchangeCounts counts;
    // Same file: the copy stays on the one open connection and uses this cabinet's own
    // identifiers, and PARENT is checked in this cabinet.
    if (sameCabinetFile(args.at(1), cab.db().path())) {
        // A second connection to the same file would hand out identifiers beside this one's.
        requireFolder(cab.db(), parent);
        TCabinetIds ids = cab.data().identifiers(cab.db());
        counts = CopyFolderTree(folder, parent, true, cab.db(), cab.db(), ids, bar.control());
    } else {
        // Another file: it is opened on its own connection, PARENT is checked there, and a TTallyx
        // over that connection supplies the identifiers for the copy.
        StdinPasswordPrompt prompt(ctx.err);
        Connection target;
        openOtherCabinet(target, args.at(1), &prompt, parent);
        TTallyx ids(target);
        counts = CopyFolderTree(folder, parent, true, cab.db(), target, ids, bar.control());
    }
    return report(ctx, counts, QStringLiteral("Copied"));
}

int importCommand(CliContext &ctx, const QStringList &arguments)
{
    QStringList args = arguments;
    const int folder = takeFolderOption(args);
    // A folder of 0 from takeFolderOption, or no files left after it, gives the usage text.
    if (folder == 0 || args.isEmpty())
        return usage(ctx, QStringLiteral("import --folder ID FILE..."));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder);
    TCabinetIds ids = cab.data().identifiers(cab.db());
    CliProgress bar(ctx);
    // The source address of each document names the file wherever the command was run from.
    QStringList files;
    // Example: docs/a.txt given while in /tmp becomes /tmp/docs/a.txt, while anything containing
    // :// is kept as an address.
    for (const QString &file : args)
        files << (file.contains(QLatin1String("://")) ? file : QFileInfo(file).absoluteFilePath());
    const TExchangeCounts counts = ImportFiles(folder, cab.db(), ids, files, bar.control());
    return report(ctx, counts, QStringLiteral("Imported"));
}

int importDirCommand(CliContext &ctx, const QStringList &arguments)
{
    QStringList args = arguments;
    const int folder = takeFolderOption(args);
    // removeAll strips every --no-subdirs wherever it stands and returns how many it removed. Any
    // nonzero count turns subdirectories off, and only then is the one remaining argument counted.
    const bool withSubDirs = !args.removeAll(QStringLiteral("--no-subdirs"));
    if (folder == 0 || args.size() != 1)
        return usage(ctx, QStringLiteral("import-dir --folder ID [--no-subdirs] DIR"));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder);
    TCabinetIds ids = cab.data().identifiers(cab.db());
    CliProgress bar(ctx);
    const TExchangeCounts counts = ImportDirectory(folder, cab.db(), ids, args.at(0), ImportFormats::extensions(),
                                                   withSubDirs, bar.control());
    return report(ctx, counts, QStringLiteral("Imported"));
}

int importCabinetCommand(CliContext &ctx, const QStringList &arguments)
{
    QStringList args = arguments;
    const int folder = takeFolderOption(args);
    if (folder == 0 || args.size() != 2)
        return usage(ctx, QStringLiteral("import-cabinet --folder ID CABINET FOLDER"));
    const int sourceFolder = positiveNumber(args.at(1), "folder");
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder);
    // other is declared outside the branch so that, once opened, it stays open until
    // CopyFolderTree is done; source points at whichever connection holds the source folder.
    Connection other;
    Connection *source = &cab.db();
    if (sameCabinetFile(args.at(0), cab.db().path())) {
        requireFolder(cab.db(), sourceFolder);
    } else {
        StdinPasswordPrompt prompt(ctx.err);
        openOtherCabinet(other, args.at(0), &prompt, sourceFolder);
        source = &other;
    }
    // Identifiers always come from this cabinet, which is the target, whichever cabinet is the
    // source.
    TCabinetIds ids = cab.data().identifiers(cab.db());
    CliProgress bar(ctx);
    // This is the same call as copy with the roles swapped: the named cabinet is the source and
    // this one is the target.
    const TExchangeCounts counts = CopyFolderTree(sourceFolder, folder, true, *source, cab.db(), ids, bar.control());
    return report(ctx, counts, QStringLiteral("Imported"));
}

const CliRegistration registration{
    {QStringLiteral("export"), QStringLiteral("export FOLDER DIR"),
     QStringLiteral("write a folder tree to a directory on disk"), exportCommand},
    {QStringLiteral("copy"), QStringLiteral("copy FOLDER CABINET PARENT"),
     QStringLiteral("copy a folder tree into a folder of another cabinet"), copyCommand},
    {QStringLiteral("import"), QStringLiteral("import --folder ID FILE..."),
     QStringLiteral("import files as documents of a folder"), importCommand},
    {QStringLiteral("import-dir"), QStringLiteral("import-dir --folder ID [--no-subdirs] DIR"),
     QStringLiteral("import a directory tree as a folder tree"), importDirCommand},
    {QStringLiteral("import-cabinet"), QStringLiteral("import-cabinet --folder ID CABINET FOLDER"),
     QStringLiteral("import a folder tree of another cabinet"), importCabinetCommand},
};

} // namespace
