// kestrum-cli automatic-download commands: autodown-catalog, autodown-set, autodown.
#include "CliCabinet.h"
#include "CliCommand.h"
#include "autodown/AutoDownCmd.h"
#include "autodown/AutoDownConfig.h"
#include "core/Error.h"
#include "core/Global.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

int usage(CliContext &ctx, const QString &text)
{
    ctx.err << "usage: kestrum-cli " << text << '\n';
    return 2;
}

QList<TAutoDownNode> loadTree(CliCabinet &cab)
{
    const TXMLAutoDownCmdType commands = TXMLAutoDownCmdType::load(TXMLAutoDownCmdType::defaultFile());
    Connection &db = cab.db();
    return AutoDownConfig::fillTree(commands, db, TGlobal::instance().defaultDirId(),
                                    [&db](int id) { return folderPath(db, id); });
}

int catalogCommand(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return usage(ctx, QStringLiteral("autodown-catalog"));
    CliCabinet cab(ctx);
    const QList<TAutoDownNode> tree = loadTree(cab);
    if (ctx.json) {
        QJsonArray out;
        AutoDownConfig::forEachNode(tree, [&](const TAutoDownNode &n, const QString &path, int depth) {
            QJsonObject o{{QStringLiteral("path"), path}, {QStringLiteral("kind"), n.kindText()},
                          {QStringLiteral("name"), n.name}, {QStringLiteral("depth"), depth}};
            if (n.hasDirPages()) {
                o.insert(QStringLiteral("chosen"), n.checked);
                o.insert(QStringLiteral("folder"), n.folder);
                o.insert(QStringLiteral("folderPath"), n.folderPath);
                o.insert(QStringLiteral("dirPages"), QJsonArray::fromStringList(n.dirPages));
                o.insert(QStringLiteral("docFilters"), QJsonArray::fromStringList(n.docFilters));
            }
            out.append(o);
        });
        ctx.out << QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)) << '\n';
        return 0;
    }
    AutoDownConfig::forEachNode(tree, [&](const TAutoDownNode &n, const QString &, int depth) {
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
    const bool only = args.removeAll(QStringLiteral("--only")) > 0;
    if (args.isEmpty() && !only)
        return usage(ctx, QStringLiteral("autodown-set [--only] CLASS=FOLDER ...   (FOLDER 0 stops a class)"));
    CliCabinet cab(ctx);
    QList<TAutoDownNode> tree = loadTree(cab);
    if (only)
        AutoDownConfig::forEachNode(tree, [](const TAutoDownNode &n, const QString &, int) {
            const_cast<TAutoDownNode &>(n).checked = false;
        });
    for (const QString &arg : args) {
        const qsizetype eq = arg.lastIndexOf(QLatin1Char('='));
        if (eq <= 0)
            return usage(ctx, QStringLiteral("autodown-set [--only] CLASS=FOLDER ..."));
        const QString path = arg.left(eq);
        bool ok = false;
        const int folder = arg.mid(eq + 1).trimmed().toInt(&ok);
        if (!ok || folder < 0)
            throw Error(QStringLiteral("Not a folder number: %1").arg(arg.mid(eq + 1)));
        TAutoDownNode *node = AutoDownConfig::findNode(tree, path);
        if (!node || node->kind != TAutoDownNode::Class)
            throw Error(QStringLiteral("No single class %1 in the command file (name it as Site/Class).").arg(path));
        if (!node->hasDirPages())
            throw Error(QStringLiteral("The class %1 has no directory pages.").arg(path));
        if (folder == 0) {
            node->checked = false;
            continue;
        }
        Statement st(cab.db(), QStringLiteral("SELECT 1 FROM TDirectory WHERE FDirID=?1"));
        st.bind(1, folder);
        if (!st.step())
            throw Error(QStringLiteral("No folder %1 in this cabinet.").arg(folder));
        node->checked = true;
        node->folder = folder;
    }
    const int rows = AutoDownConfig::save(cab.db(), tree);
    if (ctx.json)
        ctx.out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("rows"), rows}}).toJson(QJsonDocument::Compact)) << '\n';
    else
        ctx.out << "Saved " << rows << " directory pages\n";
    return 0;
}

const CliRegistration registration{
    {QStringLiteral("autodown-catalog"), QStringLiteral("autodown-catalog"),
     QStringLiteral("list the command file's sites and classes with their chosen folders"), catalogCommand},
    {QStringLiteral("autodown-set"), QStringLiteral("autodown-set [--only] CLASS=FOLDER ..."),
     QStringLiteral("choose classes for automatic download (FOLDER 0 stops one)"), setCommand},
};

} // namespace
