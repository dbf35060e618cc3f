// kestrum-cli exchange commands: export, copy, import, import-dir, import-cabinet.
#include "CliCabinet.h"
#include "CliCommand.h"
#include "core/Error.h"
#include "core/Language.h"
#include "exchange/CopyFolderTree.h"
#include "exchange/ExchangeIdentifiers.h"
#include "exchange/ExportToDisk.h"
#include "exchange/ImportDirectory.h"
#include "exchange/ImportFiles.h"
#include "exchange/ImportFormats.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/Tallyx.h"
#include "store/dmData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

int usage(CliContext &ctx, const QString &text)
{
    ctx.err << "usage: kestrum-cli " << text << '\n';
    return 2;
}

int folderNumber(const QString &text)
{
    bool ok = false;
    const int id = text.trimmed().toInt(&ok);
    if (!ok || id <= 0)
        throw Error(QStringLiteral("Not a folder number: %1").arg(text));
    return id;
}

void requireFolder(Connection &db, int id, const QString &where)
{
    Statement st(db, QStringLiteral("SELECT 1 FROM TDirectory WHERE FDirID=?1"));
    st.bind(1, id);
    if (!st.step())
        throw Error(QStringLiteral("No folder %1 in %2.").arg(id).arg(where));
}

// Opens another cabinet (password from standard input when it has one) and checks its layout.
void openOtherCabinet(Connection &connection, const QString &path, IPasswordPrompt *prompt)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    TdmData::openDatabaseFile(connection, full, QString(), prompt);
    const QString version = TdmData::readLayoutVersion(connection);
    if (version.isEmpty())
        throw Error(langArg("ErrMsg_2", {full}));
    if (version != TdmData::layoutVersion())
        throw Error(langArg("ErrMsg_3", {full}));
}

// A progress bar on standard error while it is a terminal; nothing when output goes elsewhere.
class ProgressBar
{
public:
    explicit ProgressBar(CliContext &ctx) : m_ctx(ctx), m_tty(isatty(fileno(stderr)) != 0) {}
    ~ProgressBar()
    {
        if (m_shown) {
            m_ctx.err << '\n';
            m_ctx.err.flush();
        }
    }

    TExchangeControl control()
    {
        TExchangeControl c;
        if (m_tty)
            c.progress = [this](const TExchangeCounts &counts, const QString &message) { show(counts, message); };
        return c;
    }

private:
    void show(const TExchangeCounts &counts, const QString &message)
    {
        const int percent = progressPercent(counts.docsDone, counts.docsTotal);
        const int filled = percent * 30 / 100;
        QString line = QStringLiteral("\r[%1%2] %3% %4/%5 ")
                           .arg(QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char(' ')))
                           .arg(percent, 3)
                           .arg(counts.docsDone)
                           .arg(counts.docsTotal);
        QString text = message.simplified();
        if (text.size() > 40)
            text = QStringLiteral("...") + text.right(37);
        m_ctx.err << line << text.leftJustified(40) << Qt::flush;
        m_shown = true;
        QCoreApplication::processEvents();
    }

    CliContext &m_ctx;
    bool m_tty;
    bool m_shown = false;
};

int report(CliContext &ctx, const TExchangeCounts &counts, const QString &what)
{
    if (ctx.json) {
        const QJsonObject o{{QStringLiteral("folders"), counts.foldersDone},
                            {QStringLiteral("documents"), counts.docsDone},
                            {QStringLiteral("documentsTotal"), counts.docsTotal},
                            {QStringLiteral("cancelled"), counts.cancelled}};
        ctx.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
    } else {
        ctx.out << what << ": " << counts.docsDone << " documents";
        if (counts.docsDone != counts.docsTotal)
            ctx.out << " of " << counts.docsTotal;
        ctx.out << ", " << counts.foldersDone << " folders\n";
    }
    return 0;
}

// Takes "--folder ID" out of ARGS; 0 when absent.
int takeFolderOption(QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--folder"));
    if (at < 0 || at + 1 >= args.size())
        return 0;
    const int id = folderNumber(args.at(at + 1));
    args.remove(at, 2);
    return id;
}

int exportCommand(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("export FOLDER DIR"));
    const int folder = folderNumber(args.at(0));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder, QStringLiteral("this cabinet"));
    ProgressBar bar(ctx);
    const TExchangeCounts counts = ExportFolderToDisk(folder, true, cab.db(), args.at(1), bar.control());
    return report(ctx, counts, QStringLiteral("Exported"));
}

int copyCommand(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 3)
        return usage(ctx, QStringLiteral("copy FOLDER CABINET PARENT"));
    const int folder = folderNumber(args.at(0));
    const int parent = folderNumber(args.at(2));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder, QStringLiteral("this cabinet"));
    StdinPasswordPrompt prompt(ctx.err);
    Connection target;
    openOtherCabinet(target, args.at(1), &prompt);
    requireFolder(target, parent, args.at(1));
    TTallyx tallyx(target, &prompt);
    TTargetCabinetIds ids(tallyx);
    ProgressBar bar(ctx);
    const TExchangeCounts counts = CopyFolderTree(folder, parent, true, cab.db(), target, ids, bar.control());
    return report(ctx, counts, QStringLiteral("Copied"));
}

int importCommand(CliContext &ctx, const QStringList &arguments)
{
    QStringList args = arguments;
    const int folder = takeFolderOption(args);
    if (folder == 0 || args.isEmpty())
        return usage(ctx, QStringLiteral("import --folder ID FILE..."));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder, QStringLiteral("this cabinet"));
    TOpenCabinetIds ids(cab.data());
    ProgressBar bar(ctx);
    // The source address of each document names the file wherever the command was run from.
    QStringList files;
    for (const QString &file : args)
        files << (file.contains(QLatin1String("://")) ? file : QFileInfo(file).absoluteFilePath());
    const TExchangeCounts counts = ImportFiles(folder, cab.db(), ids, files, bar.control());
    return report(ctx, counts, QStringLiteral("Imported"));
}

int importDirCommand(CliContext &ctx, const QStringList &arguments)
{
    QStringList args = arguments;
    const int folder = takeFolderOption(args);
    const bool withSubDirs = !args.removeAll(QStringLiteral("--no-subdirs"));
    if (folder == 0 || args.size() != 1)
        return usage(ctx, QStringLiteral("import-dir --folder ID [--no-subdirs] DIR"));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder, QStringLiteral("this cabinet"));
    TOpenCabinetIds ids(cab.data());
    ProgressBar bar(ctx);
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
    const int sourceFolder = folderNumber(args.at(1));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder, QStringLiteral("this cabinet"));
    StdinPasswordPrompt prompt(ctx.err);
    Connection source;
    openOtherCabinet(source, args.at(0), &prompt);
    requireFolder(source, sourceFolder, args.at(0));
    TOpenCabinetIds ids(cab.data());
    ProgressBar bar(ctx);
    const TExchangeCounts counts = CopyFolderTree(sourceFolder, folder, true, source, cab.db(), ids, bar.control());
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
