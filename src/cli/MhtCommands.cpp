// kestrum-cli MHT commands: convert-mht.
#include "CliArgs.h"
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "exchange/MhtArchive.h"
#include "store/Connection.h"
#include "store/dmData.h"

#include <QJsonObject>

using namespace kestrum;
using namespace kestrum::cli;

namespace {

int convertMhtCommand(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return usage(ctx, QStringLiteral("convert-mht DOC"));
    const int doc = positiveNumber(args.first(), "document");
    CliCabinet cab(ctx);
    requireDoc(cab.db(), doc);
    // ConvertMhtToWebPage draws the new document's identifiers from this cabinet's identifier
    // source.
    TCabinetIds ids = cab.data().identifiers(cab.db());
    // Returns the ID of the new web page document, which is stored beside the MHT document. The
    // JSON output reports only the new ID, while the text output names both documents.
    const int page = ConvertMhtToWebPage(cab.db(), ids, doc);
    if (ctx.json)
        printJson(ctx, QJsonObject {{QStringLiteral("id"), page}});
    else
        ctx.out << "Converted: document " << doc << " into web page document " << page << '\n';
    return 0;
}

const CliRegistration registration {
    {QStringLiteral("convert-mht"), QStringLiteral("convert-mht DOC"),
        QStringLiteral("store an MHT document as a web page document beside it, the archive's parts as its resources"),
        convertMhtCommand},
};

} // namespace
