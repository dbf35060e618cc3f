/*
 * Parses the HtmlParseCmd XML into ParseCommand rows and keeps one process-wide table behind a
 * mutex. fromXml walks the stream, requires the first element to be the root and skips elements
 * other than Row. It stops at the first bad row, and any error gives an empty table. load reads
 * the file and puts the file name into fromXml's message. shared() returns the table by value
 * under the lock, and setShared() replaces it under the same lock, so a reader never sees a
 * half-assigned table.
 */
#include "ParseCommandTable.h"

#include <QFile>
#include <QMutex>
#include <QXmlStreamReader>

namespace kestrum {

namespace {

// Serialises shared() and setShared() on the one static table.
QMutex g_sharedLock;
ParseCommandTable &sharedTable()
{
    // Built on first use; it stays empty until setShared() is called.
    static ParseCommandTable table;
    return table;
}

} // namespace

// The file is a list of <Row tag=".." param=".." type=".." cmd=".."/> under <HtmlParseCmd>;
// values are trimmed, and the tag and attribute names lower-cased, since the parser compares
// them against the lower-cased page.
ParseCommandTable ParseCommandTable::fromXml(const QByteArray &xml, QString *error)
{
    QXmlStreamReader reader(xml);
    QList<ParseCommand> rows;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // The first start element must be the root; tokens before it (prolog, comments) are not
        // start elements and never reach here.
        if (!sawRoot) {
            if (reader.name() != QLatin1String("HtmlParseCmd")) {
                reader.raiseError(QStringLiteral("the root element is not HtmlParseCmd"));
                break;
            }
            sawRoot = true;
            continue;
        }
        if (reader.name() != QLatin1String("Row")) {
            // Jumps past the unknown element's end, so a Row nested inside it is not read as a
            // row.
            reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = reader.attributes();
        ParseCommand row;
        row.tag = a.value(QLatin1String("tag")).toString().trimmed().toLower().toUtf8();
        row.param = a.value(QLatin1String("param")).toString().trimmed().toLower().toUtf8();
        // The type and cmd values keep their case; only tag, param and when are lower-cased.
        row.type = a.value(QLatin1String("type")).toString().trimmed().toUtf8();
        row.cmd = a.value(QLatin1String("cmd")).toString().trimmed().toUtf8();
        row.when = a.value(QLatin1String("when")).toString().trimmed().toLower().toUtf8();
        // A condition such as "rel:stylesheet" or "!rel:icon" passes; one without ':' fails the
        // whole table, not just this row.
        if (!row.when.isEmpty() && !row.when.contains(':')) {
            reader.raiseError(QStringLiteral("a row condition without \"attribute:words\""));
            break;
        }
        // Both tag and param are required; one row missing either discards every row read so far.
        if (row.tag.isEmpty() || row.param.isEmpty()) {
            reader.raiseError(QStringLiteral("a row without tag or param"));
            break;
        }
        rows.append(row);
    }
    // Covers input where the reader met no start element and raised no error of its own.
    if (!reader.hasError() && !sawRoot)
        reader.raiseError(QStringLiteral("no HtmlParseCmd element"));
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return {};
    }
    if (error)
        error->clear();
    return ParseCommandTable(rows);
}

ParseCommandTable ParseCommandTable::load(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read the parse command table %1: %2").arg(fileName, file.errorString());
        return {};
    }
    QString why;
    ParseCommandTable table = fromXml(file.readAll(), &why);
    if (error)
        *error = why.isEmpty() ? QString() : QStringLiteral("The parse command table %1 is malformed, %2").arg(fileName, why);
    return table;
}

ParseCommandTable ParseCommandTable::shared()
{
    QMutexLocker lock(&g_sharedLock);
    return sharedTable();
}

void ParseCommandTable::setShared(const ParseCommandTable &table)
{
    QMutexLocker lock(&g_sharedLock);
    sharedTable() = table;
}

} // namespace kestrum
