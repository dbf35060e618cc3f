#pragma once
// The automatic-download command file "xml/AutoDownCmd.xml": the catalogue of web sites, their
// classes (which may nest) and each class's directory pages with the filter for the documents
// linked from them. Installed with the program and only read; what the user subscribes to lives
// in the cabinet's TAutoDownCmd table.

#include <QList>
#include <QString>

namespace kestrum {

struct TXMLDirPageType
{
    QString dirPageUrl;      // may hold the date macros; absent reads as empty
    QString docPageFilter;   // regular expression, may hold the date macros
};
using TXMLDirPageTypeList = QList<TXMLDirPageType>;

struct TXMLClassType;
using TXMLClassTypeList = QList<TXMLClassType>;

struct TXMLClassType
{
    QString className;
    TXMLDirPageTypeList dirPages;
    TXMLClassTypeList classes;   // nested classes, shown and chosen on their own

    // The address that ties the class to its rows in TAutoDownCmd; empty for a grouping node.
    QString firstDirPageUrl() const { return dirPages.isEmpty() ? QString() : dirPages.first().dirPageUrl; }
};

struct TXMLWebSiteType
{
    QString webSiteName;
    TXMLClassTypeList classes;
};

struct TXMLAutoDownCmdType
{
    QList<TXMLWebSiteType> webSites;

    // Reads the command file. A missing file, or one the XML reader refuses (including a root
    // element other than AutoDownCmd), throws kestrum::Error with the reader's message, the file
    // name and, for bad XML, the line.
    static TXMLAutoDownCmdType load(const QString &fileName);
    static TXMLAutoDownCmdType fromXml(const QByteArray &xml, const QString &fileName = QString());

    // "xml/AutoDownCmd.xml" in the program folder.
    static QString defaultFile();
};

} // namespace kestrum
