/*
 * Parses the automatic-download command file into TXMLAutoDownCmdType with a pull reader. fromXml
 * checks the root element, then readSite, readClass and readDirPage each consume only the children
 * of their own element, and readClass recurses for nested classes. Unknown elements are skipped
 * whole, so the reader never loses its place. Every reader error, including the one raised for too
 * deep nesting, comes out as a kestrum::Error that names the file and the line.
 */
#include "autodown/AutoDownCmd.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace kestrum {

namespace {

QString elementText(QXmlStreamReader &xml)
{
    // IncludeChildElements turns markup inside a field into its text instead of an error; trimming
    // drops the whitespace around the value.
    return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

TXMLDirPageType readDirPage(QXmlStreamReader &xml)
{
    TXMLDirPageType page;
    // readNextStartElement returns false at the end tag of the current element or on an error, so
    // each loop consumes exactly its own element.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("DirPageUrl"))
            page.dirPageUrl = elementText(xml);
        else if (xml.name() == QLatin1String("DocPageFilter"))
            page.docPageFilter = elementText(xml);
        else
            xml.skipCurrentElement();
    }
    return page;
}

// Classes are read, shown and saved by recursion; a file nesting them without end would
// exhaust the stack long before any real catalogue comes near this depth.
constexpr int kMaxClassDepth = 64;

TXMLClassType readClass(QXmlStreamReader &xml, int depth = 1)
{
    TXMLClassType c;
    // Raising the error makes every enclosing readNextStartElement return false, so the recursion
    // unwinds at once and fromXml throws.
    if (depth > kMaxClassDepth) {
        xml.raiseError(QStringLiteral("classes nest deeper than %1 levels").arg(kMaxClassDepth));
        return c;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("ClassName"))
            c.className = elementText(xml);
        else if (xml.name() == QLatin1String("DirPage"))
            c.dirPages.append(readDirPage(xml));
        else if (xml.name() == QLatin1String("Class"))
            c.classes.append(readClass(xml, depth + 1));
        else
            xml.skipCurrentElement();
    }
    return c;
}

TXMLWebSiteType readSite(QXmlStreamReader &xml)
{
    TXMLWebSiteType site;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("WebSiteName"))
            site.webSiteName = elementText(xml);
        else if (xml.name() == QLatin1String("Class"))
            site.classes.append(readClass(xml));
        else
            xml.skipCurrentElement();
    }
    return site;
}

} // namespace

QString TXMLAutoDownCmdType::defaultFile()
{
    return Paths::programFile(QStringLiteral("xml\\AutoDownCmd.xml"));
}

TXMLAutoDownCmdType TXMLAutoDownCmdType::load(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened throws with the system's reason, before any parsing.
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return fromXml(file.readAll(), fileName);
}

TXMLAutoDownCmdType TXMLAutoDownCmdType::fromXml(const QByteArray &bytes, const QString &fileName)
{
    QXmlStreamReader xml;
    // Files from older installations are GB2312 whatever they declare; the reader only knows
    // the Unicode encodings, so such a file is decoded here first.
    if (isValidUtf8(bytes))
        xml.addData(bytes);
    else
        xml.addData(decodeLegacyText(bytes));

    TXMLAutoDownCmdType root;
    // A document with no root element adds nothing here; the error check below decides whether it
    // throws.
    if (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("AutoDownCmd")) {
            // A wrong root only records the error; the throw below reports it together with the
            // line where it was found.
            xml.raiseError(QStringLiteral("the root element is %1, not AutoDownCmd").arg(xml.name().toString()));
        } else {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("WebSite"))
                    root.webSites.append(readSite(xml));
                else
                    xml.skipCurrentElement();
            }
        }
    }
    // Reading to the end catches garbage after the root element as well.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError()) {
        // Bytes given without a file name, for example from memory, are reported under the default
        // file's name.
        const QString where = fileName.isEmpty() ? QStringLiteral("AutoDownCmd.xml") : QDir::toNativeSeparators(fileName);
        throw Error(QStringLiteral("%1 (line %2): %3").arg(where).arg(xml.lineNumber()).arg(xml.errorString()));
    }
    return root;
}

} // namespace kestrum
