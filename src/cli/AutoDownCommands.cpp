// kestrum-cli automatic-download commands: autodown-catalog, autodown-set, autodown.
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "autodown/AutoDownCmd.h"
#include "autodown/AutoDownConfig.h"
#include "autodown/AutoDownRun.h"
#include "autodown/AutoDownTaskListSink.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "core/Error.h"
#include "core/Global.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"

#include <QEventLoop>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

// Builds the catalog tree from the default command file and the cabinet's connection. fillTree
// also gets the default folder id and a callback that turns a folder id into its path text.
// catalogCommand lists this tree, and setCommand edits and saves the same tree, so both always
// work on the same shape.
QList<TAutoDownNode> loadTree(CliCabinet &cab)
{
    const TXMLAutoDownCmdType commands = TXMLAutoDownCmdType::load(TXMLAutoDownCmdType::defaultFile());
    Connection &db = cab.db();
    return AutoDownConfig::fillTree(commands, db, TGlobal::instance().defaultDirId(),
                                    [&db](int id) { return folderPath(db, id); });
}

int catalogCommand(CliContext &ctx, const QStringList &args)
{
    // The command takes no arguments; any extra word prints the usage line and returns exit status
    // 2.
    if (!args.isEmpty())
        return usage(ctx, QStringLiteral("autodown-catalog"));
    CliCabinet cab(ctx);
    const QList<TAutoDownNode> tree = loadTree(cab);
    if (ctx.json) {
        QJsonArray out;
        // In JSON mode every node becomes one object in a single flat array. The nesting is
        // carried by each node's path and depth, not by nested arrays.
        AutoDownConfig::forEachNode(tree, [&](const TAutoDownNode &n, const QString &path, int depth) {
            QJsonObject o{{QStringLiteral("path"), path}, {QStringLiteral("kind"), n.kindText()},
                          {QStringLiteral("name"), n.name}, {QStringLiteral("depth"), depth}};
            // Only nodes with directory pages carry the choice fields; every other node shows just
            // its path, kind, name and depth.
            if (n.hasDirPages()) {
                o.insert(QStringLiteral("chosen"), n.checked);
                o.insert(QStringLiteral("folder"), n.folder);
                o.insert(QStringLiteral("folderPath"), n.folderPath);
                o.insert(QStringLiteral("dirPages"), QJsonArray::fromStringList(n.dirPages));
                o.insert(QStringLiteral("docFilters"), QJsonArray::fromStringList(n.docFilters));
            }
            out.append(o);
        });
        printJson(ctx, out);
        return 0;
    }
    AutoDownConfig::forEachNode(tree, [&](const TAutoDownNode &n, const QString &, int depth) {
        // Text mode indents by two spaces per level, so a node at depth 2 gets four spaces.
        ctx.out << QString(depth * 2, QLatin1Char(' '));
        if (n.hasDirPages())
            ctx.out << (n.checked ? "[x] " : "[ ] ") << n.name << '\t' << n.folder << '\t' << n.folderPath << '\n';
        else
            ctx.out << n.name << '\n';
    });
    return 0;
}

int setCommand(CliContext &ctx, const QStringList &arguments)
{
    QStringList args = arguments;
    // "--only" may stand anywhere and may be repeated; removeAll takes out every copy, leaving
    // only the CLASS=FOLDER pairs.
    const bool only = args.removeAll(QStringLiteral("--only")) > 0;
    // "--only" with no pairs is valid: it clears every choice and saves the result.
    if (args.isEmpty() && !only)
        return usage(ctx, QStringLiteral("autodown-set [--only] CLASS=FOLDER ...   (FOLDER 0 stops a class)"));
    CliCabinet cab(ctx);
    QList<TAutoDownNode> tree = loadTree(cab);
    // Clearing every checked flag first makes the pairs that follow the whole selection. Without
    // "--only", classes that are not named keep their present choice. The callback receives a
    // const node, so the flag is written through const_cast.
    if (only)
        AutoDownConfig::forEachNode(tree, [](const TAutoDownNode &n, const QString &, int) {
            const_cast<TAutoDownNode &>(n).checked = false;
        });
    for (const QString &arg : args) {
        // The last "=" splits the argument, so the class path may contain "=" but the folder
        // number may not. For example, "News/Daily=12" gives the path "News/Daily" and folder 12.
        // An eq of 0 or -1 means the path is empty or there is no "=".
        const qsizetype eq = arg.lastIndexOf(QLatin1Char('='));
        if (eq <= 0)
            return usage(ctx, QStringLiteral("autodown-set [--only] CLASS=FOLDER ..."));
        const QString path = arg.left(eq);
        bool ok = false;
        const int folder = arg.mid(eq + 1).trimmed().toInt(&ok);
        // Blanks around the number are allowed. A negative number or a non-number throws an Error;
        // it does not print the usage line.
        if (!ok || folder < 0)
            throw Error(QStringLiteral("Not a folder number: %1").arg(arg.mid(eq + 1)));
        TAutoDownNode *node = AutoDownConfig::findNode(tree, path);
        if (!node || node->kind != TAutoDownNode::Class)
            throw Error(QStringLiteral("No single class %1 in the command file (name it as Site/Class).").arg(path));
        if (!node->hasDirPages())
            throw Error(QStringLiteral("The class %1 has no directory pages.").arg(path));
        // Folder 0 only unchecks the class. Its stored folder stays as it was, and no folder
        // lookup is made.
        if (folder == 0) {
            node->checked = false;
            continue;
        }
        requireFolder(cab.db(), folder);
        node->checked = true;
        node->folder = folder;
    }
    // Every check above throws before this point, so one bad pair anywhere means nothing is saved.
    const int rows = AutoDownConfig::save(cab.db(), tree);
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("rows"), rows}});
    else
        ctx.out << "Saved " << rows << " directory pages\n";
    return 0;
}

int runCommand(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return usage(ctx, QStringLiteral("autodown"));
    CliCabinet cab(ctx);
    TTaskList list;
    // The sink turns the run's finds into download tasks on this task list.
    TAutoDownTaskListSink sink(cab.data(), list);
    TAutoDownRun run(cab.db(), sink);
    TAutoDownControl control;
    // Progress goes to standard error only when that is a terminal, and empty progress texts are
    // dropped.
    if (::isatty(STDERR_FILENO))
        control.progress = [&ctx](const QString &text) {
            if (!text.isEmpty())
                ctx.err << text << Qt::endl;
        };
    QEventLoop loop;
    // This is connected before start. A quit sent before exec does not end a QEventLoop, so if the
    // run has already ended when start returns, isActive is false and the loop is skipped.
    QObject::connect(&run, &TAutoDownRun::finished, &loop, &QEventLoop::quit);
    if (!run.start(control))
        throw Error(QStringLiteral("An automatic download is already running."));
    if (run.isActive())
        loop.exec();
    const TAutoDownRunResult result = run.result();
    // The finished signal covers only the directory pages. The captures the sink queued may still
    // be running, so the task list is drained before anything is counted.
    waitForTasks(list);

    QJsonArray captured, failed;
    for (const TDownloadTask *task : sink.tasks()) {
        // A task counts as captured only in state Done; a task in any other state is listed as
        // failed by its address.
        if (task->state() == TDownloadTask::Done)
            captured.append(QJsonObject{{QStringLiteral("doc"), task->docId()}, {QStringLiteral("folder"), task->folderId()},
                                        {QStringLiteral("url"), task->url()}});
        else
            failed.append(task->url());
    }
    if (ctx.json) {
        const QJsonObject o{{QStringLiteral("pages"), result.pagesFetched},
                            {QStringLiteral("pagesFailed"), QJsonArray::fromStringList(result.errors)},
                            {QStringLiteral("skipped"), result.skipped},
                            {QStringLiteral("captured"), captured},
                            {QStringLiteral("failed"), failed}};
        printJson(ctx, o);
    } else {
        ctx.out << "Directory pages: " << result.pagesFetched << " fetched, " << result.pagesFailed << " failed\n"
                << "Documents: " << captured.size() << " captured, " << failed.size() << " failed, " << result.skipped
                << " already in their folders\n";
        for (const QJsonValue &v : captured) {
            const QJsonObject o = v.toObject();
            ctx.out << o.value(QStringLiteral("doc")).toInt() << '\t' << o.value(QStringLiteral("folder")).toInt() << '\t'
                    << o.value(QStringLiteral("url")).toString() << '\n';
        }
    }
    // Failure lines go to standard error in both modes, after the JSON or summary, so standard
    // output holds only the report.
    for (const QString &line : result.errors)
        ctx.err << "Directory page failed: " << line << '\n';
    for (const QJsonValue &v : failed)
        ctx.err << "Capture failed: " << v.toString() << '\n';
    // Exit status is 1 when any directory page or any capture failed. Documents skipped as already
    // filed do not count as failures.
    return result.errors.isEmpty() && failed.isEmpty() ? 0 : 1;
}

const CliRegistration registration{
    {QStringLiteral("autodown"), QStringLiteral("autodown"),
     QStringLiteral("run the automatic download once and wait for its captures"), runCommand},
    {QStringLiteral("autodown-catalog"), QStringLiteral("autodown-catalog"),
     QStringLiteral("list the command file's sites and classes with their chosen folders"), catalogCommand},
    {QStringLiteral("autodown-set"), QStringLiteral("autodown-set [--only] CLASS=FOLDER ..."),
     QStringLiteral("choose classes for automatic download (FOLDER 0 stops one)"), setCommand},
};

} // namespace
