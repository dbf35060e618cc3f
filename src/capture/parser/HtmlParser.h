#pragma once
// Finds what a fetched page needs (pictures, style sheets, scripts, frame pages: whatever the
// parse command table names), gives each a local file name inside the page's resource folder,
// and rewrites the page to refer to those names; links can be made absolute and links that open a
// new window made to open in place. Style sheets in the page (<style> blocks, style attributes)
// and fetched style sheets are read the same way for what they import and the pictures and fonts
// they name. Works on the page's bytes in one pass: the page's tags are found once and each row of
// the table applied to the tags it names, with the results of running the rows one after another.

#include "core/ParseCommandTable.h"
#include "capture/parser/HtmlParserParts.h"
#include "capture/parser/UrlCombine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kestrum::html {
struct ValueSpan;
}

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

    // The same result made the plain way, each row a pass over the page as the rows before it
    // left it. Slower; kept as the reference the single pass is checked against.
    int parseRowByRow();

private:
    using Rule = htmlparser::Rule;
    using Edit = htmlparser::Edit;
    struct Pass;

    bool checkInputs();
    QList<Rule> rules() const;
    // The edits one row makes to the tag at tagAt of the piece (its condition already holds).
    void tagEdits(const Rule &rule, const QByteArray &piece, qsizetype tagAt, const UrlResolver &base,
                  QList<Edit> &edits) const;
    // The edits of a wildcard row's occurrence whose "=" is at eq; returns where its value ends.
    qsizetype wildcardEdits(const Rule &rule, const QByteArray &text, qsizetype eq, const UrlResolver &base,
                            QList<Edit> &edits) const;
    // One edit per candidate of the srcset value at span.
    void srcsetEdits(const QByteArray &piece, const html::ValueSpan &span, const UrlResolver &base,
                     const QByteArray &type, QList<Edit> &edits) const;
    // One edit per address a style sheet text names (text at `offset` of what the edits apply to).
    // In an HTML attribute, character references are decoded first.
    void styleEdits(const QByteArray &css, qsizetype offset, const UrlResolver &base, const QByteArray &type,
                    bool inAttribute, QList<Edit> &edits) const;
    // Registers the edits' resources now and applies them to the text.
    void applyNow(QByteArray &text, QList<Edit> edits);
    QByteArray rewriteStyle(const QByteArray &css, const QByteArray &base, const QByteArray &type, bool inAttribute);
    // prefix + the address's file name, ending in .css or .js for style sheets and scripts.
    QByteArray localNameFor(const QByteArray &value, const QByteArray &type) const;
    // The name of what a fetched sheet names: file name, "_", a digest of the address, extension.
    static QByteArray sheetLocalName(const QByteArray &address, const QByteArray &type);

    // The row-by-row passes.
    void tagPass(const Rule &rule);
    void wildcardPass(const Rule &rule);
    // Takes the href of the last base tag in the piece as the base address; cuts the first base
    // tag out of the piece when asked.
    void handleBase(QByteArray &piece, UrlResolver &base, bool cut) const;

    // Adds the resource unless its address is already listed; returns the local name to use.
    QByteArray registerResource(const QByteArray &address, const QByteArray &name, const QByteArray &type);
    QByteArray uniqueName(const QByteArray &name);
    QByteArray resolve(const UrlResolver &base, const QByteArray &value) const;

    QString m_pageUrl;
    QByteArray m_pageUrlBytes;
    ParseCommandTable m_table;
    QString m_prefix;
    QByteArray m_prefixBytes;
    QByteArray m_html;
    QByteArray m_work;   // the row-by-row passes' page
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
