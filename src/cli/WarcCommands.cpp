// kestrum-cli web archive commands: import-warc, export-warc.
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "capture/TaskList.h"
#include "core/Error.h"
#include "exchange/SingleFile.h"
#include "exchange/warc/ExportWarc.h"
#include "exchange/warc/ImportWarc.h"
#include "store/Connection.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <csignal>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

// Set by the signal handler and read by the poll timer in importWarcCommand. It is atomic because
// the handler can run at any moment.
std::atomic<bool> g_interrupted {false};

// The handler only sets the flag; the actual stopping happens later, from the event loop.
extern "C" void onInterrupt(int)
{
    g_interrupted = true;
}

// Ctrl+C (or SIGTERM) stops an import between documents instead of killing it in the middle of
// one; a second one kills it as usual.
class InterruptGuard
{
public:
    // Clears any earlier interruption and saves the previous handlers so that the destructor can
    // put them back.
    InterruptGuard()
    {
        g_interrupted = false;
        m_int = std::signal(SIGINT, onInterrupt);
        m_term = std::signal(SIGTERM, onInterrupt);
    }
    // Puts back whatever handlers were installed before, on a normal return and on a throw alike.
    ~InterruptGuard()
    {
        std::signal(SIGINT, m_int);
        std::signal(SIGTERM, m_term);
    }
    bool interrupted() const { return g_interrupted.load(); }

private:
    void (*m_int)(int);
    void (*m_term)(int);
};

int importWarcCommand(CliContext &ctx, const QStringList &arguments)
{
    const QString usageText = QStringLiteral("import-warc --folder ID [--jobs N] FILE");
    QStringList args = arguments;
    // A folder value of 0 is treated below as "no --folder given" and prints usage.
    const int folder = takeFolderOption(args);
    int jobs = 32;
    const qsizetype j = args.indexOf(QStringLiteral("--jobs"));
    // --jobs without a following value stays in the argument list, which then fails the count
    // check below and prints usage.
    if (j >= 0 && j + 1 < args.size()) {
        jobs = positiveNumber(args.at(j + 1), "jobs");
        args.remove(j, 2);
    }
    // The leftover argument must be a file name; a remaining option such as a misspelled "--job"
    // is refused.
    if (folder == 0 || args.size() != 1 || args.first().startsWith(QStringLiteral("--")))
        return usage(ctx, usageText);
    const QString file = QFileInfo(args.first()).absoluteFilePath();
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("No such file: %1").arg(args.first()));
    CliCabinet cab(ctx);
    requireFolder(cab.db(), folder);

    // Installed after the cabinet is opened and kept until the function returns, so Ctrl+C during
    // the scan and the import only sets the flag.
    InterruptGuard interrupt;
    TTaskList list;
    list.setPace(jobs);
    TWarcImport import(cab.data(), list, file, folder, jobs);
    {
        CliProgress bar(ctx);
        TExchangeControl control = bar.control();
        import.scan(control);
    }
    QEventLoop loop;
    QObject::connect(&import, &TWarcImport::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    // Every 100 ms the timer turns an interruption flag set by the signal handler into a call to
    // stop() on the event loop's thread.
    QObject::connect(&poll, &QTimer::timeout, &import, [&] {
        if (interrupt.interrupted())
            import.stop();
    });
    poll.start(100);
    import.start();
    // When the import is no longer running once start() returns, no finished signal would come to
    // end the loop, so the loop is not entered.
    if (import.isRunning())
        loop.exec();
    // Waits for the tasks still in the list, so that the report read below reflects all of them.
    waitForTasks(list);

    const TWarcImportReport &r = import.report();
    // Problems and missing items go to standard error in JSON mode too, where they also appear in
    // the printed object.
    for (const QString &p : r.problems)
        ctx.err << p << '\n';
    for (const QString &m : r.missing)
        ctx.err << "missing: " << m << '\n';
    if (ctx.json) {
        QJsonArray ids;
        for (int id : r.docIds)
            ids.append(id);
        printJson(ctx,
            QJsonObject {{QStringLiteral("records"), r.records}, {QStringLiteral("pages"), r.pages},
                {QStringLiteral("documents"), r.documents}, {QStringLiteral("incomplete"), r.incomplete},
                {QStringLiteral("failed"), r.failed}, {QStringLiteral("skipped"), r.skipped},
                {QStringLiteral("damaged"), r.damaged}, {QStringLiteral("missing"), QJsonArray::fromStringList(r.missing)},
                {QStringLiteral("problems"), QJsonArray::fromStringList(r.problems)}, {QStringLiteral("cancelled"), r.cancelled},
                {QStringLiteral("ids"), ids}});
    } else {
        ctx.out << "Imported: " << r.documents << " documents from " << r.records << " records (" << r.pages << " pages, "
                << r.incomplete << " incomplete, " << r.failed << " failed), " << r.skipped << " records skipped, " << r.damaged
                << " damaged";
        if (r.cancelled)
            ctx.out << ", stopped";
        ctx.out << '\n';
    }
    // Returns 0 even when records failed or the import was stopped; those outcomes show only in
    // the report.
    return 0;
}

int exportWarcCommand(CliContext &ctx, const QStringList &arguments)
{
    const QString usageText = QStringLiteral("export-warc FOLDER FILE [--no-subdirs] | export-warc --docs ID[,ID...] FILE");
    QStringList args = arguments;
    // Every occurrence of --no-subdirs is removed, and any number of them turns sub-folders off.
    const bool withSubDirs = !args.removeAll(QStringLiteral("--no-subdirs"));
    QList<int> docs;
    const qsizetype d = args.indexOf(QStringLiteral("--docs"));
    // Empty pieces of the comma list are skipped, and each identifier must be a positive number.
    if (d >= 0 && d + 1 < args.size()) {
        for (const QString &id : args.at(d + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            docs.append(positiveNumber(id.trimmed(), "document"));
        args.remove(d, 2);
    }
    // The folder form needs FOLDER and FILE; the --docs form needs FILE alone. A --docs list made
    // only of commas leaves docs empty, so the two-argument form is expected instead.
    if (args.size() != (docs.isEmpty() ? 2 : 1))
        return usage(ctx, usageText);
    // The file is the last argument in both forms.
    const QString file = QFileInfo(args.last()).absoluteFilePath();
    CliCabinet cab(ctx);
    CliProgress bar(ctx);
    TExchangeCounts counts;
    if (docs.isEmpty()) {
        const int folder = positiveNumber(args.first(), "folder");
        requireFolder(cab.db(), folder);
        counts = ExportFolderToWarc(folder, withSubDirs, cab.db(), file, bar.control());
    } else {
        counts = ExportDocumentsToWarc(docs, cab.db(), file, bar.control());
    }
    if (ctx.json) {
        printJson(ctx,
            QJsonObject {{QStringLiteral("documents"), counts.docsDone}, {QStringLiteral("folders"), counts.foldersDone},
                {QStringLiteral("bytes"), QFileInfo(file).size()}});
    } else {
        ctx.out << "Exported: " << counts.docsDone << " documents, " << counts.foldersDone << " folders to " << file << '\n';
    }
    return 0;
}

int singleFileCommand(CliContext &ctx, const QStringList &args, bool mhtml)
{
    if (args.size() != 2)
        return usage(ctx, mhtml ? QStringLiteral("export-mhtml DOC FILE") : QStringLiteral("export-single DOC FILE"));
    const int doc = positiveNumber(args.at(0), "document");
    CliCabinet cab(ctx);
    const QString file = QFileInfo(args.at(1)).absoluteFilePath();
    if (mhtml)
        ExportDocumentToMhtml(cab.db(), doc, file);
    else
        ExportDocumentToSingleHtml(cab.db(), doc, file);
    // In JSON mode this command prints nothing on success.
    if (!ctx.json)
        ctx.out << "Exported: " << file << '\n';
    return 0;
}

// The two single-file exports share one handler, and the lambdas fix its mhtml flag.
const CliRegistration registration {
    {QStringLiteral("import-warc"), QStringLiteral("import-warc --folder ID [--jobs N] FILE"),
        QStringLiteral("import a web archive (WARC, .warc.gz): its pages with their requisites, pictures and texts"),
        importWarcCommand},
    {QStringLiteral("export-warc"), QStringLiteral("export-warc FOLDER FILE [--no-subdirs] | export-warc --docs ID[,ID...] FILE"),
        QStringLiteral("write a folder tree or documents to a web archive (.warc.gz) that import-warc restores"),
        exportWarcCommand},
    {QStringLiteral("export-mhtml"), QStringLiteral("export-mhtml DOC FILE"),
        QStringLiteral("write a document with its resources as one MHTML file"),
        [](CliContext &ctx, const QStringList &args) { return singleFileCommand(ctx, args, true); }},
    {QStringLiteral("export-single"), QStringLiteral("export-single DOC FILE"),
        QStringLiteral("write a document as one HTML file, its resources inlined as data: addresses"),
        [](CliContext &ctx, const QStringList &args) { return singleFileCommand(ctx, args, false); }},
};

} // namespace
