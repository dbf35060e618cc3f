// kestrum-cli capture engine commands: parse, links, resolve, match, expand (and, with the
// cabinet, capture and reload).
#include "CliCommand.h"
#include "autodown/DateMacros.h"
#include "autodown/GetHtmlLinks.h"
#include "autodown/UrlFilter.h"
#include "capture/HtmlParser.h"
#include "capture/HtmlText.h"
#include "capture/ResolveLink.h"
#include "core/Error.h"
#include "core/ParseCommandTable.h"
#include "core/Paths.h"
#include "core/TextCodec.h"

#include <QFile>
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

QByteArray readFile(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(name, f.errorString()));
    return f.readAll();
}

// Tabs and line breaks would break the one-record-per-line output.
QString field(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

int runParse(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    QString commands = Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml"));
    if (args.size() >= 2 && args.first() == QStringLiteral("--commands")) {
        args.removeFirst();
        commands = args.takeFirst();
    }
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("parse [--commands FILE] PAGE_URL FILE"));
    QString error;
    const ParseCommandTable table = ParseCommandTable::load(commands, &error);
    if (!error.isEmpty())
        throw Error(error);
    THtmlParser parser(args.at(0), table, QStringLiteral("temp.tmp"), readFile(args.at(1)));
    parser.setTargetRewriting(true);
    const int code = parser.parse();
    QJsonArray resources;
    const QStringList urls = parser.resourceUrls(), names = parser.localNames(), types = parser.resourceTypes();
    for (qsizetype i = 0; i < urls.size(); ++i)
        resources.append(QJsonObject{{QStringLiteral("address"), urls[i]}, {QStringLiteral("localName"), names[i]},
                                     {QStringLiteral("type"), types[i]}});
    const QJsonObject result{{QStringLiteral("code"), code},
                             {QStringLiteral("html"), html::pageText(parser.resultHtml())},
                             {QStringLiteral("resources"), resources}};
    ctx.out << QJsonDocument(result).toJson(QJsonDocument::Indented);
    return 0;
}

void printLinks(CliContext &ctx, const QStringList &first, const QStringList &second, const char *firstName,
                const char *secondName)
{
    if (ctx.json) {
        QJsonArray list;
        for (qsizetype i = 0; i < first.size(); ++i)
            list.append(QJsonObject{{QLatin1String(firstName), first[i]}, {QLatin1String(secondName), second[i]}});
        ctx.out << QJsonDocument(list).toJson(QJsonDocument::Compact) << '\n';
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
    const TResolveLink links(decodeLegacyText(readFile(args.at(0))));
    printLinks(ctx, links.titles(), links.addresses(), "title", "address");
    return 0;
}

int runMatch(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return usage(ctx, QStringLiteral("match FILTER URL"));
    const TUrlFilter filter(args.at(0));
    if (!filter.isValid()) {
        urlMatches(args.at(1), args.at(0));   // writes the debug log lines
        throw Error(QStringLiteral("The filter does not compile: %1").arg(filter.errorText()));
    }
    const bool hit = filter.matches(args.at(1));
    if (ctx.json)
        ctx.out << QJsonDocument(QJsonObject{{QStringLiteral("matches"), hit}}).toJson(QJsonDocument::Compact) << '\n';
    else
        ctx.out << (hit ? "match" : "no match") << '\n';
    return 0;
}

int runExpand(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    QDate today = QDate::currentDate();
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

const CliRegistration registration{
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
