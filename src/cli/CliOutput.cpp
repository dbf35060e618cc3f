/*
 * Writes command results as single lines: field blanks tabs and line breaks inside a text, and
 * both printJson overloads wrap their value in a JSON document and print it in compact form.
 */
#include "CliOutput.h"

#include <QJsonDocument>

namespace kestrum::cli {

QString field(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

namespace {

void printLine(CliContext &ctx, const QJsonDocument &doc)
{
    ctx.out << QString::fromUtf8(doc.toJson(QJsonDocument::Compact)) << '\n';
}

} // namespace

void printJson(CliContext &ctx, const QJsonObject &value)
{
    printLine(ctx, QJsonDocument(value));
}

void printJson(CliContext &ctx, const QJsonArray &value)
{
    printLine(ctx, QJsonDocument(value));
}

} // namespace kestrum::cli
