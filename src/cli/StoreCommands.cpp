// kestrum-cli cabinet and folder commands: new, check, tree, mkdir, mvdir, rmdir.
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "core/Error.h"
#include "store/CabinetCheck.h"
#include "store/CabinetSession.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"
#include "store/dmData.h"

#include <QFileInfo>
#include <QJsonArray>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

// The folder's row: parent and property; throws when there is none.
struct FolderRow
{
    int parent = 0;
    int property = 0;
};
// Throws when the folder has no row. mkdir uses the returned property; mvdir and rmdir call it
// only to check that the folder exists.
FolderRow existingFolder(Connection &db, int id)
{
    Statement st(db, QStringLiteral("SELECT FPDirID, FProperty FROM TDirectory WHERE FDirID = ?1"));
    st.bind(1, id);
    if (!st.step())
        throw Error(QStringLiteral("No folder %1 in this cabinet.").arg(id));
    return {st.intValue(0), st.intValue(1)};
}

// Checks only the identifier, so mvdir and rmdir call it before the cabinet is even opened. The
// verb fills the message, for example "cannot be moved".
void refuseProtected(int id, const char *what)
{
    if (isProtectedFolder(id))
        throw Error(QStringLiteral("Folder %1 is a system folder and cannot be %2.").arg(id).arg(QLatin1String(what)));
}

int runNew(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return usage(ctx, QStringLiteral("new FILE"));
    // The path is made absolute, so both the existence check and the printed path refer to one
    // full path.
    const QString path = QFileInfo(args.first()).absoluteFilePath();
    // The desktop program asks before it replaces a file; a script gets no such question, so
    // the command refuses instead of overwriting a cabinet.
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("The file %1 already exists.").arg(path));
    // Reached only when nothing exists at the path, so an existing file is never replaced.
    TCabinetSession::copyTemplate(path);
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("path"), path}});
    else
        ctx.out << path << '\n';
    return 0;
}

int runCheck(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return usage(ctx, QStringLiteral("check"));
    CliCabinet cabinet(ctx);
    const QStringList problems = checkCabinet(cabinet.db());
    if (ctx.json) {
        printJson(ctx, QJsonObject{{QStringLiteral("path"), cabinet.path()},
                                   {QStringLiteral("problems"), QJsonArray::fromStringList(problems)}});
    } else if (problems.isEmpty()) {
        ctx.out << QStringLiteral("The cabinet %1 is sound.").arg(cabinet.path()) << Qt::endl;
    } else {
        for (const QString &problem : problems)
            ctx.out << field(problem) << Qt::endl;
    }
    // Exit code 1 whenever at least one problem is listed, in both text and JSON mode.
    return problems.isEmpty() ? 0 : 1;
}

int runTriggers(CliContext &ctx, const QStringList &args)
{
    // --drop-foreign is the only argument accepted; any other argument list prints usage.
    const bool drop = args.size() == 1 && args.first() == QLatin1String("--drop-foreign");
    if (!args.isEmpty() && !drop)
        return usage(ctx, QStringLiteral("triggers [--drop-foreign]"));
    CliCabinet cabinet(ctx);
    const QStringList names = cabinet.data().foreignTriggers();
    QJsonArray listed;
    for (const QString &name : names) {
        // The statement is prepared anew for each trigger name.
        Statement st(cabinet.db(), QStringLiteral("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?1"));
        st.bind(1, name);
        // A name with no row in sqlite_master gets an empty SQL text rather than an error.
        const QString sql = st.step() ? st.textValue(0) : QString();
        listed.append(QJsonObject {{QStringLiteral("name"), name}, {QStringLiteral("sql"), sql}});
        if (!ctx.json)
            ctx.out << field(name) << '\t' << field(sql) << '\n';
    }
    // The triggers are dropped only after all of them are listed, so the output shows what was
    // removed.
    if (drop)
        cabinet.data().dropForeignTriggers();
    if (ctx.json)
        printJson(ctx, QJsonObject {{QStringLiteral("foreign"), listed}, {QStringLiteral("dropped"), drop && !names.isEmpty()}});
    else if (drop && !names.isEmpty())
        ctx.out << QStringLiteral("Dropped %1 triggers; the cabinet can be written again.").arg(names.size()) << Qt::endl;
    return 0;
}

int runTree(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return usage(ctx, QStringLiteral("tree"));
    CliCabinet cabinet(ctx);
    // One count statement is reset and re-run for every folder, in both output forms.
    Statement count(cabinet.db(), QStringLiteral("SELECT count(*) FROM TDoc WHERE FDirID = ?1"));
    auto documents = [&count](int id) {
        count.reset();
        count.bind(1, id);
        return count.step() ? count.intValue(0) : 0;
    };
    if (ctx.json) {
        // Held in a std::function so the lambda can call itself through the captured reference and
        // build the nested children.
        std::function<QJsonObject(const TFolderNode *)> node = [&](const TFolderNode *n) {
            QJsonArray children;
            for (const auto &c : n->children())
                children.append(node(c.get()));
            // Top-level folders have no parent node and report parent 0.
            return QJsonObject{{QStringLiteral("id"), n->data.id},
                               {QStringLiteral("parent"), n->parent() ? n->parent()->data.id : 0},
                               {QStringLiteral("name"), n->data.name},
                               {QStringLiteral("property"), n->data.property},
                               {QStringLiteral("expanded"), n->expanded},
                               {QStringLiteral("documents"), documents(n->data.id)},
                               {QStringLiteral("children"), children}};
        };
        QJsonArray top;
        for (const auto &n : cabinet.tree().topLevelNodes())
            top.append(node(n.get()));
        printJson(ctx, top);
        return 0;
    }
    cabinet.tree().visit([&](TFolderNode *n) {
        int depth = 0;
        // Depth is the number of ancestors: a top-level folder is 0, and the child of its child is
        // 2.
        for (const TFolderNode *p = n->parent(); p; p = p->parent())
            ++depth;
        ctx.out << n->data.id << '\t' << (n->parent() ? n->parent()->data.id : 0) << '\t' << depth << '\t'
                << documents(n->data.id) << '\t' << field(n->data.name) << '\n';
        return true;
    });
    return 0;
}

int runMkdir(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("mkdir PARENT NAME"));
    // The arguments are checked before the cabinet is opened.
    const int parentId = positiveNumber(args.at(0), "folder");
    const QString name = args.at(1).trimmed();
    if (name.isEmpty())
        throw Error(QStringLiteral("A folder needs a name."));
    CliCabinet cabinet(ctx);
    const FolderRow parent = existingFolder(cabinet.db(), parentId);
    // The new folder takes its parent's property value.
    const int id = createFolder(cabinet.db(), parentId, parent.property, name);
    // The in-memory tree is updated only when the parent is in it; the database row is created
    // either way.
    if (TFolderNode *node = findFolderNode(&cabinet.tree(), parentId))
        cabinet.tree().addNode(node, {id, parent.property, name});
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("parent"), parentId},
                                   {QStringLiteral("name"), name}});
    else
        ctx.out << id << '\n';
    return 0;
}

int runMvdir(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("mvdir FOLDER PARENT"));
    const int id = positiveNumber(args.at(0), "folder");
    const int parentId = positiveNumber(args.at(1), "folder");
    // System folders are refused by identifier before the cabinet is opened; the new parent is not
    // checked this way.
    refuseProtected(id, "moved");
    CliCabinet cabinet(ctx);
    existingFolder(cabinet.db(), id);
    existingFolder(cabinet.db(), parentId);
    // Moving folder 5 into 5 itself or into any folder below it is refused; such a move would cut
    // that branch loose from the rest of the tree.
    if (folderIsWithin(cabinet.db(), parentId, id))
        throw Error(QStringLiteral("Folder %1 cannot be moved into itself or one of its sub-folders.").arg(id));
    moveFolder(cabinet.db(), id, parentId);
    // The tree is mirrored only when both folders are loaded; the database move above happens
    // either way.
    TFolderNode *node = findFolderNode(&cabinet.tree(), id);
    TFolderNode *target = findFolderNode(&cabinet.tree(), parentId);
    if (node && target)
        cabinet.tree().moveNode(node, target);
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("parent"), parentId}});
    else
        ctx.out << id << '\t' << parentId << '\n';
    return 0;
}

int runRmdir(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return usage(ctx, QStringLiteral("rmdir FOLDER"));
    const int id = positiveNumber(args.at(0), "folder");
    refuseProtected(id, "deleted");
    CliCabinet cabinet(ctx);
    existingFolder(cabinet.db(), id);
    TFolderNode *node = findFolderNode(&cabinet.tree(), id);
    QString result;
    // A second rmdir on a folder that is already in the recycle bin deletes it permanently.
    if (folderInRecycle(cabinet.db(), id)) {
        // Already in the recycle bin: deleted for good, with everything below it.
        if (node)
            deleteFolder(cabinet.db(), cabinet.tree(), node);
        else
            deleteFolderById(cabinet.db(), id);
        result = QStringLiteral("deleted");
    } else {
        // The tree-aware move is used only when both the folder and the recycle bin are in the
        // loaded tree; otherwise the database row is moved directly.
        if (node && findFolderNode(&cabinet.tree(), FolderId::RecycleBin))
            moveFolderToRecycle(cabinet.db(), cabinet.tree(), node);
        else
            moveFolder(cabinet.db(), id, FolderId::RecycleBin);
        result = QStringLiteral("recycled");
    }
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), result}});
    else
        ctx.out << result << '\t' << id << '\n';
    return 0;
}

// rmdir is listed as one command even though it either recycles or deletes, depending on where the
// folder already is.
const CliRegistration registration {
    {QStringLiteral("new"), QStringLiteral("new FILE"), QStringLiteral("create an empty cabinet file from the template"), runNew},
    {QStringLiteral("check"), QStringLiteral("check"),
        QStringLiteral("check the cabinet's pages and the links between its tables; exit 1 on a problem"), runCheck},
    {QStringLiteral("triggers"), QStringLiteral("triggers [--drop-foreign]"),
        QStringLiteral("list the triggers another program put into the cabinet (which keep it read-only), or drop them"),
        runTriggers},
    {QStringLiteral("tree"), QStringLiteral("tree"), QStringLiteral("list the folders: id, parent, depth, documents, name"),
        runTree},
    {QStringLiteral("mkdir"), QStringLiteral("mkdir PARENT NAME"), QStringLiteral("create a folder below PARENT"), runMkdir},
    {QStringLiteral("mvdir"), QStringLiteral("mvdir FOLDER PARENT"), QStringLiteral("move a folder below PARENT"), runMvdir},
    {QStringLiteral("rmdir"), QStringLiteral("rmdir FOLDER"),
        QStringLiteral("move a folder to the recycle bin; in the bin, delete it for good"), runRmdir},
};

} // namespace
