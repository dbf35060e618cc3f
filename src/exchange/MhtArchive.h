#pragma once
// MHT archives as browsers save them (a MIME multipart/related message: the page and each of its
// pictures, sheets and frames a part, found by its Content-Location or Content-ID), read without
// touching the disk: the pane shows the page from the parts, and a conversion turns the archive
// into a web page document with the parts as its resources.

#include <QByteArray>
#include <QList>
#include <QString>

namespace kestrum {

class Connection;
class IIdentifierSource;

namespace mht {

struct Part
{
    QByteArray type; // lower case, no parameters: "text/html"
    QByteArray charset; // as the part's header names it, may be empty
    QString location; // Content-Location, absolute when the archive gave it so
    QString contentId; // Content-ID without its angle brackets
    QByteArray bytes; // decoded (base64, quoted-printable)
};

struct Archive
{
    QString subject;
    QList<Part> parts;
    int root = -1; // the page: the part "start" names, else the first HTML part, else the first
};

// Throws Error when BYTES hold no MIME message with any part.
Archive parse(const QByteArray &bytes);

// The archive as a page and its files: the page's addresses of the other parts (and theirs of
// each other) turned into local names below "temp.files", as a captured page has them.
struct WebPage
{
    QByteArray html;
    QByteArray charset;
    QString address; // the page's Content-Location
    QString title; // the archive's subject
    struct Resource
    {
        QString localName; // "temp.files\name.ext", as a link of the document names it
        QString from; // the part's address
        QByteArray type;
        QByteArray bytes;
    };
    QList<Resource> resources;
};
WebPage toWebPage(const Archive &archive);

} // namespace mht

// Stores the MHT document DOCID as a new web page document in the same folder (title, label,
// note and times carried over) with the archive's parts as its resources, and returns its
// FDocID. The MHT document stays as it is. Throws Error when DOCID is not an MHT document or
// its archive cannot be read.
int ConvertMhtToWebPage(Connection &connection, IIdentifierSource &ids, int docId);

} // namespace kestrum
