// kestrum-cli document commands: list, move, copy, delete, label, read mark, note, content,
// render and the standard search. Lists are tab-separated, one document a line, or JSON.
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/Rendering.h"
#include "store/StandardSearch.h"
#include "store/Statement.h"

#include <cstdio>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

// Gives each document field a key for --json. The creation time is converted from its OLE date to
// the same text the tab-separated output shows.
QJsonObject toJson(const TDocItemData &d)
{
    return QJsonObject{{QStringLiteral("id"), d.docId},
                       {QStringLiteral("folder"), d.dirId},
                       {QStringLiteral("format"), d.format},
                       {QStringLiteral("read"), d.read},
                       {QStringLiteral("state"), d.state},
                       {QStringLiteral("note"), d.hasNote},
                       {QStringLiteral("label"), d.label},
                       {QStringLiteral("size"), d.size},
                       {QStringLiteral("created"), dateTimeText(fromOleDate(d.created))},
                       {QStringLiteral("author"), d.author},
                       {QStringLiteral("source"), d.source},
                       {QStringLiteral("title"), d.title}};
}

// Prints the whole list either as one JSON array on a single line or as one tab-separated line per
// document. Only title and source go through field, so only those two free texts are flattened.
void printList(CliContext &ctx, const TDocListModel &list)
{
    if (ctx.json) {
        QJsonArray rows;
        for (int i = 0; i < list.count(); ++i)
            rows.append(toJson(list.item(i)));
        printJson(ctx, rows);
        return;
    }
    // id, folder, format, read, label, size, created, note, title, source
    for (int i = 0; i < list.count(); ++i) {
        const TDocItemData &d = list.item(i);
        ctx.out << d.docId << '\t' << d.dirId << '\t' << d.format << '\t' << (d.read ? "read" : "unread") << '\t'
                << d.label << '\t' << d.size << '\t' << dateTimeText(fromOleDate(d.created)) << '\t'
                << (d.hasNote ? "note" : "-") << '\t' << field(d.title) << '\t' << field(d.source) << '\n';
    }
}

// Each command builds both forms of its result, and this function picks one by --json.
void printResult(CliContext &ctx, const QJsonObject &json, const QString &text)
{
    if (ctx.json)
        printJson(ctx, json);
    else
        ctx.out << text << '\n';
}

// What a command did to one document: {"id": DOC, KEY: VALUE}, or the line "DOC<tab>TEXT".
void printDocValue(CliContext &ctx, int doc, const char *key, const QJsonValue &value, const QString &text)
{
    printResult(ctx, {{QStringLiteral("id"), doc}, {QLatin1String(key), value}},
                QStringLiteral("%1\t%2").arg(doc).arg(text));
}

// With no argument, this lists the default folder from the global settings. The folder is checked
// before the query, so a missing folder gives an error rather than an empty list.
int cmdLs(CliContext &ctx, const QStringList &args)
{
    if (args.size() > 1)
        return usage(ctx, QStringLiteral("ls [FOLDER]"));
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    const int folder = args.isEmpty() ? TGlobal::instance().defaultDirId() : number(args.at(0), "folder");
    requireFolder(db, folder);
    TDocListModel list;
    // ?1 binds the folder, and ordering by document ID gives the same order on every run.
    DocFunctions::fillList(db, QStringLiteral("WHERE FDirID=?1 ORDER BY FDocID"), {folder}, list);
    printList(ctx, list);
    return 0;
}

// mv and cp take the same arguments and make the same checks; only the last step differs.
int moveOrCopy(CliContext &ctx, const QStringList &args, bool copy)
{
    // Arguments are counted and parsed before the cabinet is opened, so a malformed call never
    // opens the cabinet.
    if (args.size() != 2)
        return usage(ctx, copy ? QStringLiteral("cp DOC FOLDER") : QStringLiteral("mv DOC FOLDER"));
    const int doc = number(args.at(0), "document");
    const int folder = number(args.at(1), "folder");
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    requireDoc(db, doc);
    requireFolder(db, folder);
    if (copy) {
        // The copy gets a new ID, and that ID is what the text output prints; the JSON output also
        // names the source document and the target folder.
        const int id = DocFunctions::copyDocuments(db, {doc}, folder).value(0);
        printResult(ctx, {{QStringLiteral("id"), id}, {QStringLiteral("source"), doc}, {QStringLiteral("folder"), folder}},
                    QString::number(id));
    } else {
        DocFunctions::moveDocuments(db, {doc}, folder);
        printDocValue(ctx, doc, "folder", folder, QString::number(folder));
    }
    return 0;
}

int cmdMv(CliContext &ctx, const QStringList &args)
{
    return moveOrCopy(ctx, args, false);
}

int cmdCp(CliContext &ctx, const QStringList &args)
{
    return moveOrCopy(ctx, args, true);
}

int cmdRm(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return usage(ctx, QStringLiteral("rm DOC"));
    const int doc = number(args.at(0), "document");
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    requireDoc(db, doc);
    // This is asked before deleting. As the registered summary says, one call recycles a document
    // outside the bin and deletes one already in it; after the call, where the document was can no
    // longer be read.
    const bool forGood = DocFunctions::docInRecycleBin(db, doc);
    DocFunctions::deleteDocuments(db, {doc});
    const QString what = forGood ? QStringLiteral("deleted") : QStringLiteral("recycled");
    printDocValue(ctx, doc, "result", what, what);
    return 0;
}

int cmdLabel(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("label DOC N"));
    const int doc = number(args.at(0), "document");
    const int label = number(args.at(1), "label");
    // Checked before the cabinet opens; labels run from 0 to LabelCount-1, and the message names
    // that top value.
    if (label < 0 || label >= TGlobal::LabelCount)
        throw Error(QStringLiteral("A label is a number from 0 to %1: %2").arg(TGlobal::LabelCount - 1).arg(args.at(1)));
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    requireDoc(db, doc);
    DocFunctions::setDocsLabel(db, {doc}, label);
    printDocValue(ctx, doc, "label", label, QString::number(label));
    return 0;
}

int cmdRead(CliContext &ctx, const QStringList &args)
{
    // Any argument count other than two leaves yesNo empty, so a wrong count and a wrong word both
    // end in the usage text, and args.at(0) below is reached only with two arguments. The word is
    // lowercased first, so YES is accepted.
    const QString yesNo = args.size() == 2 ? args.at(1).toLower() : QString();
    if (yesNo != QLatin1String("yes") && yesNo != QLatin1String("no"))
        return usage(ctx, QStringLiteral("read DOC yes|no"));
    const int doc = number(args.at(0), "document");
    const bool read = yesNo == QLatin1String("yes");
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    requireDoc(db, doc);
    DocFunctions::markDocsRead(db, {doc}, read);
    printDocValue(ctx, doc, "read", read, read ? QStringLiteral("read") : QStringLiteral("unread"));
    return 0;
}

int cmdNote(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("note DOC TEXT"));
    const int doc = number(args.at(0), "document");
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    // There is no requireDoc here: setDocNote returns false when the document is absent, and that
    // result becomes the usual missing-document message.
    if (!DocFunctions::setDocNote(db, doc, args.at(1)))
        throw Error(QStringLiteral("No document %1 in this cabinet.").arg(doc));
    // Text made only of blanks counts as no note in the report, so note 7 with "  " prints 7, a
    // tab and a dash.
    const bool hasNote = !args.at(1).trimmed().isEmpty();
    printDocValue(ctx, doc, "note", hasNote, hasNote ? QStringLiteral("note") : QStringLiteral("-"));
    return 0;
}

int cmdCat(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return usage(ctx, QStringLiteral("cat DOC"));
    const int doc = number(args.at(0), "document");
    CliCabinet cabinet(ctx);
    // Reads the content column directly, because only the raw bytes are needed; no row means no
    // such document.
    Statement st(cabinet.db(), QStringLiteral("SELECT FContent FROM TDoc WHERE FDocID=?1"));
    st.bind(1, doc);
    if (!st.step())
        throw Error(QStringLiteral("No document %1 in this cabinet.").arg(doc));
    // The stored bytes as they are: no text conversion on the way out.
    const QByteArray content = st.blobValue(0);
    // Anything still queued on ctx.out goes out first, so it keeps its place ahead of the raw
    // bytes written to stdout below.
    ctx.out.flush();
    // A short write or a failed flush becomes an error, so a truncated copy is never reported as
    // success.
    if (std::fwrite(content.constData(), 1, static_cast<size_t>(content.size()), stdout) != static_cast<size_t>(content.size())
        || std::fflush(stdout) != 0)
        throw Error(QStringLiteral("Cannot write to standard output."));
    return 0;
}

int cmdRender(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("render DOC DIR"));
    // Everything is checked before anything is written: no folder made, no resource of a
    // document that is not there.
    const int doc = positiveNumber(args.at(0), "document");
    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    requireDoc(db, doc);
    // Returns the path of the written document file, and an empty path is reported as a missing
    // document as well.
    const QString path = Rendering::writeDocumentFiles(db, doc, args.at(1));
    if (path.isEmpty())
        throw Error(QStringLiteral("No document %1 in this cabinet.").arg(doc));
    printResult(ctx, {{QStringLiteral("id"), doc}, {QStringLiteral("file"), path}}, path);
    return 0;
}

int cmdFind(CliContext &ctx, const QStringList &args)
{
    QStringList rest = args;
    // --content counts only as the first argument. "find --content" alone leaves nothing to search
    // and gives the usage text, while "find --content --content" searches for that word.
    const bool content = !rest.isEmpty() && rest.first() == QLatin1String("--content");
    if (content)
        rest.removeFirst();
    if (rest.size() != 1)
        return usage(ctx, QStringLiteral("find [--content] TEXT"));
    CliCabinet cabinet(ctx);
    TDocListModel list;
    // The search fills the same list model that ls uses, so results print in the same columns and
    // in the same JSON shape.
    TKSSearch search(cabinet.db(), rest.first(), list);
    if (content)
        search.runWithContent();
    else
        search.runByNames();
    printList(ctx, list);
    return 0;
}

// This object is built during static initialisation and appends these ten commands to
// commandTable, in this order, before main runs.
const CliRegistration registration{
    {QStringLiteral("ls"), QStringLiteral("ls [FOLDER]"), QStringLiteral("list the documents of a folder (default: the default folder)"), cmdLs},
    {QStringLiteral("mv"), QStringLiteral("mv DOC FOLDER"), QStringLiteral("move a document to a folder"), cmdMv},
    {QStringLiteral("cp"), QStringLiteral("cp DOC FOLDER"), QStringLiteral("copy a document with its resource links"), cmdCp},
    {QStringLiteral("rm"), QStringLiteral("rm DOC"), QStringLiteral("move a document to the recycle bin; delete it when already there"), cmdRm},
    {QStringLiteral("label"), QStringLiteral("label DOC N"), QStringLiteral("give a document label N (0..10)"), cmdLabel},
    {QStringLiteral("read"), QStringLiteral("read DOC yes|no"), QStringLiteral("mark a document read or unread"), cmdRead},
    {QStringLiteral("note"), QStringLiteral("note DOC TEXT"), QStringLiteral("set a document's note (empty text clears it)"), cmdNote},
    {QStringLiteral("cat"), QStringLiteral("cat DOC"), QStringLiteral("write a document's content to standard output"), cmdCat},
    {QStringLiteral("render"), QStringLiteral("render DOC DIR"), QStringLiteral("write a document and its resources into DIR"), cmdRender},
    {QStringLiteral("find"), QStringLiteral("find [--content] TEXT"), QStringLiteral("standard search by names, or also by content"), cmdFind},
};

} // namespace
