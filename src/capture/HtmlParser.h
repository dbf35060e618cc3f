#pragma once
// Finds what a fetched page needs (pictures, style sheets, scripts, frame pages: whatever the
// parse command table names), gives each a local file name inside the page's resource folder,
// and rewrites the page to refer to those names; links can be made absolute and links that open a
// new window made to open in place. Style sheets in the page (<style> blocks, style attributes)
// and fetched style sheets are read the same way for what they import and the pictures and fonts
// they name. Works on the page's bytes; each row of the table makes one pass over the page, linear
// in its size.

#include "core/ParseCommandTable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kestrum {

class THtmlParser
{
public:
    enum Result { Done = 0, NoPageUrl = 1, NoHtml = 2, NoResourcePrefix = 3, Parsing = 99 };

    // localFileName: the file name the page gets ("temp.tmp"); its name with the extension
    // replaced by ".files" and a backslash is the resource folder prefix ("temp.files\").
    THtmlParser(const QString &pageUrl, const ParseCommandTable &table, const QString &localFileName,
                const QByteArray &html);

    void setTargetRewriting(bool on) { m_targetRewriting = on; }
    bool targetRewriting() const { return m_targetRewriting; }

    int parse();
    // Reads the text as a fetched style sheet instead: what it names goes to the lists and the
    // result is the sheet rewritten to name them. Their local names lie beside the sheet and
    // depend on their addresses alone ("default_1a2b3c4d.css"), so one stored copy of a sheet
    // serves every page that uses it, and sheets that import each other name the same files.
    int parseStyleSheet();
    int resultCode() const { return m_code; }

    const QByteArray &resultHtml() const { return m_result; }
    QString resourcePrefix() const { return m_prefix; }
    // Parallel lists, one entry per resource: absolute address, local name (prefix included,
    // "\" separated), and the row's type.
    QStringList resourceUrls() const;
    QStringList localNames() const;
    QStringList resourceTypes() const;
    qsizetype resourceCount() const { return m_urls.size(); }

private:
    bool checkInputs();
    void tagPass(const ParseCommand &row);
    // Rewrites the srcset value at [begin, end) of the piece candidate by candidate.
    void rewriteSrcset(QByteArray &piece, qsizetype begin, qsizetype end, const QByteArray &base, const QByteArray &type);
    // Registers what a style sheet text names and returns the text naming the local copies.
    // In an HTML attribute, character references are decoded first.
    QByteArray rewriteStyle(const QByteArray &css, const QByteArray &base, const QByteArray &type, bool inAttribute);
    // prefix + the address's file name, ending in .css or .js for style sheets and scripts.
    QByteArray localNameFor(const QByteArray &value, const QByteArray &type) const;
    // The name of what a fetched sheet names: file name, "_", a digest of the address, extension.
    static QByteArray sheetLocalName(const QByteArray &address, const QByteArray &type);
    void wildcardPass(const ParseCommand &row);
    // Takes the href of the last base tag in the piece as the base address; cuts the first base
    // tag out of the piece when asked. Returns true when the piece changed.
    bool handleBase(QByteArray &piece, QByteArray &base, bool cut) const;
    // Adds the resource unless its address is already listed; returns the local name to use.
    QByteArray registerResource(const QByteArray &address, const QByteArray &name, const QByteArray &type);
    QByteArray uniqueName(const QByteArray &name);
    QByteArray resolve(const QByteArray &base, const QByteArray &value) const;

    QString m_pageUrl;
    QByteArray m_pageUrlBytes;
    ParseCommandTable m_table;
    QString m_prefix;
    QByteArray m_prefixBytes;
    QByteArray m_html;
    QByteArray m_work;
    QByteArray m_result;
    bool m_targetRewriting = false;
    bool m_styleSheet = false;
    int m_code = Parsing;

    QList<QByteArray> m_urls;
    QList<QByteArray> m_names;
    QList<QByteArray> m_types;
    QHash<QByteArray, qsizetype> m_urlIndex;   // lower-cased address -> index
    QSet<QByteArray> m_nameSet;                // lower-cased local names
    QHash<QByteArray, int> m_lastNumber;       // lower-cased name -> the last "(n)" it was given
};

} // namespace kestrum
