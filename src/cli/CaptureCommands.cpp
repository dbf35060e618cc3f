// kestrum-cli capture engine commands: parse, links, resolve, match, expand (and, with the
// cabinet, capture and reload).
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "autodown/DateMacros.h"
#include "autodown/GetHtmlLinks.h"
#include "autodown/UrlFilter.h"
#include "capture/CaptureWay.h"
#include "capture/DownloadTask.h"
#include "capture/parser/HtmlParser.h"
#include "capture/parser/HtmlText.h"
#include "capture/ResolveLink.h"
#include "capture/TaskList.h"
#include "capture/parser/UrlCombine.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/ParseCommandTable.h"
#include "core/Paths.h"
#include "core/TextCodec.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"
#include "store/dmData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

// Reads the whole file as raw bytes without decoding. A file that cannot be opened throws an Error
// naming the file and the system's reason.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(name, f.errorString()));
    return f.readAll();
}

int runParse(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    QString commands = Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml"));
    // "--commands" is recognised only as the first argument, and only when a value follows it.
    if (args.size() >= 2 && args.first() == QStringLiteral("--commands")) {
        args.removeFirst();
        commands = args.takeFirst();
    }
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("parse [--commands FILE] PAGE_URL FILE"));
    QString error;
    const ParseCommandTable table = ParseCommandTable::load(commands, &error);
    // A non-empty error text from load ends the command, whatever table came back.
    if (!error.isEmpty())
        throw Error(error);
    // The page address is the parser's base for its links, and the file's bytes are the page it
    // parses.
    THtmlParser parser(args.at(0), table, QStringLiteral("temp.tmp"), readFile(args.at(1)));
    parser.setTargetRewriting(true);
    const int code = parser.parse();
    QJsonArray resources;
    // The three lists are read in step by index, so each must be at least as long as the address
    // list, which sets the count.
    const QStringList urls = parser.resourceUrls(), names = parser.localNames(), types = parser.resourceTypes();
    for (qsizetype i = 0; i < urls.size(); ++i)
        resources.append(QJsonObject{{QStringLiteral("address"), urls[i]}, {QStringLiteral("localName"), names[i]},
                                     {QStringLiteral("type"), types[i]}});
    // Output here is always indented JSON, whatever ctx.json says. The parser's own code goes in
    // "code", and the command exits 0 whatever that code is.
    const QJsonObject result{{QStringLiteral("code"), code},
                             {QStringLiteral("html"), html::pageText(parser.resultHtml())},
                             {QStringLiteral("resources"), resources}};
    ctx.out << QJsonDocument(result).toJson(QJsonDocument::Indented);
    return 0;
}

// Pairs two lists by index; SECOND must be at least as long as FIRST. JSON output uses the two
// given names as keys, and text output writes tab-separated fields in the same order.
void printLinks(CliContext &ctx, const QStringList &first, const QStringList &second, const char *firstName,
                const char *secondName)
{
    if (ctx.json) {
        QJsonArray list;
        for (qsizetype i = 0; i < first.size(); ++i)
            list.append(QJsonObject{{QLatin1String(firstName), first[i]}, {QLatin1String(secondName), second[i]}});
        printJson(ctx, list);
        return;
    }
    for (qsizetype i = 0; i < first.size(); ++i)
        ctx.out << field(first[i]) << '\t' << field(second[i]) << '\n';
}

int runLinks(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("links PAGE_URL FILE"));
    const TGetHtmlLinks links(readFile(args.at(1)), args.at(0));
    printLinks(ctx, links.addresses(), links.titles(), "address", "title");
    return 0;
}

int runResolve(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return usage(ctx, QStringLiteral("resolve FILE"));
    // The clipboard fragment is decoded with decodeLegacyText before its links are read, whereas
    // links hands raw bytes to its extractor. Titles come first in this output.
    const TResolveLink links(decodeLegacyText(readFile(args.at(0))));
    printLinks(ctx, links.titles(), links.addresses(), "title", "address");
    return 0;
}

int runMatch(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("match FILTER URL"));
    const TUrlFilter filter(args.at(0));
    // A filter that does not compile is still passed to urlMatches so that its debug log lines get
    // written; the command then fails with the filter's error text.
    if (!filter.isValid()) {
        urlMatches(args.at(1), args.at(0));   // writes the debug log lines
        throw Error(QStringLiteral("The filter does not compile: %1").arg(filter.errorText()));
    }
    // Both "match" and "no match" exit 0; only a filter that does not compile makes this command
    // fail.
    const bool hit = filter.matches(args.at(1));
    if (ctx.json)
        printJson(ctx, QJsonObject{{QStringLiteral("matches"), hit}});
    else
        ctx.out << (hit ? "match" : "no match") << '\n';
    return 0;
}

int runExpand(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    QDate today = QDate::currentDate();
    // "--date" is taken only when there are exactly three arguments and it comes first, followed
    // by a date in yyyy-MM-dd form and then the text.
    if (args.size() == 3 && args.first() == QStringLiteral("--date")) {
        args.removeFirst();
        today = QDate::fromString(args.takeFirst(), QStringLiteral("yyyy-MM-dd"));
        if (!today.isValid())
            throw Error(QStringLiteral("Not a date (yyyy-MM-dd): %1").arg(argsIn.at(1)));
    }
    if (args.size() != 1)
        return usage(ctx, QStringLiteral("expand [--date yyyy-MM-dd] TEXT"));
    ctx.out << expandDateMacros(args.first(), today) << '\n';
    return 0;
}

// Runs the tasks on a task list until every one has ended, showing their log lines on a terminal.
void runTasks(CliContext &ctx, TTaskList &list)
{
    // The connection is bound to this local object, so log lines stop being shown once runTasks
    // returns and the object is destroyed.
    QObject context;
    if (::isatty(STDERR_FILENO)) {
        QObject::connect(&Notifier::instance(), &Notifier::taskLogLine, &context,
                         [&ctx](quint64, const QString &line) { ctx.err << line << Qt::endl; });
    }
    waitForTasks(list);
}

// Returns exit status 1 if any task is not Done. The ids of documents that were stored are printed
// one per line in text mode, or as a single array at the end in JSON mode.
int printOutcome(CliContext &ctx, const QList<TDownloadTask *> &tasks)
{
    QJsonArray ids;
    int failed = 0;
    for (const TDownloadTask *t : tasks) {
        const bool done = t->state() == TDownloadTask::Done;
        // A document stored without some of its resources is listed, and still fails the run.
        if (done || t->pageStored()) {
            ids.append(t->docId());
            if (!ctx.json)
                ctx.out << t->docId() << '\n';
        }
        if (done)
            continue;
        ++failed;
        // A task with no stored page gets one "Capture failed" line. A stored page that is not
        // Done gets the count of missing resources and then one line for each of them.
        if (!t->pageStored()) {
            ctx.err << "Capture failed: " << t->url() << '\n';
            continue;
        }
        ctx.err << "Capture incomplete: " << t->url() << " (" << t->missingResources().size() << " resources missing)\n";
        for (const QString &missing : t->missingResources())
            ctx.err << "  missing: " << missing << '\n';
    }
    if (ctx.json)
        printJson(ctx, ids);
    return failed ? 1 : 0;
}

int runCapture(CliContext &ctx, const QStringList &args)
{
    const QString usageText = QStringLiteral("capture [--folder ID] [--title T] [--no-resources] [--rendered|--no-rendered] [--jobs N] [--list FILE] URL...");
    int folder = 0;
    QString title;
    bool resources = true;
    // A script gets what the server sends unless it asks for the page as shown.
    bool rendered = false;
    int jobs = 8;
    QStringList urls;
    // Options that take a value are recognised only when a value follows. A trailing "--folder"
    // therefore falls into the unknown-option branch and prints the usage line.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QStringLiteral("--folder") && hasValue) {
            folder = positiveNumber(args.at(++i), "folder");
        } else if (a == QStringLiteral("--title") && hasValue) {
            title = args.at(++i).trimmed();
        } else if (a == QStringLiteral("--jobs") && hasValue) {
            jobs = positiveNumber(args.at(++i), "jobs");
        } else if (a == QStringLiteral("--no-resources")) {
            resources = false;
        } else if (a == QStringLiteral("--rendered") || a == QStringLiteral("--no-rendered")) {
            // Both forms may be given; the last one on the line wins.
            rendered = a == QStringLiteral("--rendered");
        } else if (a == QStringLiteral("--list") && hasValue) {
            // The list file is decoded and split at line breaks, and each line is trimmed, which
            // also drops a trailing carriage return. Blank lines and lines starting with "#" are
            // skipped.
            const QStringList lines = decodeLegacyText(readFile(args.at(++i))).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1Char('#')))
                    urls << line.trimmed();
            }
        } else if (a.startsWith(QStringLiteral("--"))) {
            return usage(ctx, usageText);
        } else {
            urls << a.trimmed();
        }
    }
    if (urls.isEmpty())
        return usage(ctx, usageText);
    // Every address is checked before the cabinet is opened, so one bad address stops the command
    // before any task exists.
    for (const QString &u : urls) {
        if (!isWebUrl(u))
            throw Error(QStringLiteral("Not a web address (http: or https:): %1").arg(u));
    }

    CliCabinet cabinet(ctx);
    Connection &db = cabinet.db();
    // A given folder must exist in the cabinet; without "--folder", captureFolder chooses the
    // folder.
    if (folder)
        requireFolder(db, folder);
    else
        folder = captureFolder(db);
    // A terminal user waits for the run: it goes at the pace of the network, not of the window's
    // timer, whatever the settings say.
    TTaskList list;
    // The pace is the "--jobs" value, which is 8 unless one is given.
    list.setPace(jobs);
    QList<TDownloadTask *> tasks;
    for (const QString &u : urls) {
        TDownloadTask::Options o;
        o.url = u;
        // Without "--title", each task gets a default name built from the current time and is
        // allowed to take the page's own title. A given title is used for every address.
        o.title = title.isEmpty() ? TLanguage::instance().defaultDocName(QDateTime::currentDateTime()) : title;
        o.titleFromPage = title.isEmpty();
        o.folderId = folder;
        o.downloadResources = resources;
        o.rendered = rendered;
        tasks << new TDownloadTask(o, cabinet.data(), &list);
    }
    runTasks(ctx, list);
    return printOutcome(ctx, tasks);
}

int runReload(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    // These flags are removed wherever they stand. Giving both "--rendered" and "--no-rendered" is
    // a usage error.
    const bool asNew = args.removeAll(QStringLiteral("--new")) > 0;
    const bool asShown = args.removeAll(QStringLiteral("--rendered")) > 0;
    const bool asSent = args.removeAll(QStringLiteral("--no-rendered")) > 0;
    if (args.size() != 1 || (asShown && asSent))
        return usage(ctx, QStringLiteral("reload DOC [--new] [--rendered|--no-rendered]"));
    const int doc = positiveNumber(args.first(), "document");
    CliCabinet cabinet(ctx);
    TDownloadTask::Options o;
    {
        // The address, folder and title come from the stored document. The block ends the
        // statement before the task starts using the database.
        Statement st(cabinet.db(), QStringLiteral("SELECT FFrom, FDirID, FDocName FROM TDoc WHERE FDocID = ?1"));
        st.bind(1, doc);
        if (!st.step())
            throw Error(QStringLiteral("No document %1 in this cabinet.").arg(doc));
        o.url = st.textValue(0);
        o.folderId = st.intValue(1);
        o.title = st.textValue(2);
    }
    if (!isWebUrl(o.url))
        throw Error(QStringLiteral("Document %1 was not captured from a web address.").arg(doc));
    // The way it was captured, unless the user chooses another.
    o.rendered = asShown || (!asSent && captureWayOf(cabinet.db(), doc) == CaptureWay::AsShown);
    // With "--new" the task gets docId 0, as a fresh capture does; otherwise it carries the
    // document's own id.
    o.docId = asNew ? 0 : doc;
    // Both caches are off, so the page is fetched from the network again and not served from
    // earlier copies.
    o.useBrowserCache = false;
    o.useCabinetCache = false;
    TTaskList list;
    QList<TDownloadTask *> tasks{new TDownloadTask(o, cabinet.data(), &list)};
    runTasks(ctx, list);
    return printOutcome(ctx, tasks);
}

const CliRegistration registration{
    {QStringLiteral("capture"), QStringLiteral("capture [--folder ID] [--title T] [--no-resources] [--rendered|--no-rendered] [--jobs N] [--list FILE] URL..."),
     QStringLiteral("capture web pages with their resources (--rendered: as shown, scripts run in a browser engine); "
                    "prints the new document ids"), runCapture},
    {QStringLiteral("reload"), QStringLiteral("reload DOC [--new] [--rendered|--no-rendered]"),
     QStringLiteral("capture a document's page again, in place or as a new document, the way it was captured"), runReload},
    {QStringLiteral("parse"), QStringLiteral("parse [--commands FILE] PAGE_URL FILE"),
     QStringLiteral("run the HTML parser over a saved page; JSON result"), runParse},
    {QStringLiteral("links"), QStringLiteral("links PAGE_URL FILE"),
     QStringLiteral("list the links of a saved page: address and title"), runLinks},
    {QStringLiteral("resolve"), QStringLiteral("resolve FILE"),
     QStringLiteral("list the links of an HTML clipboard fragment: title and address"), runResolve},
    {QStringLiteral("match"), QStringLiteral("match FILTER URL"),
     QStringLiteral("test an address against a document filter"), runMatch},
    {QStringLiteral("expand"), QStringLiteral("expand [--date yyyy-MM-dd] TEXT"),
     QStringLiteral("expand the date macros %YYYY% %YY% %MM% %M% %DD% %D%"), runExpand},
};

} // namespace
