/*
 * Maps a file name to a document format code by its extension. When a settings object exists, the
 * decision is left to it; otherwise the extension is matched against four fixed lists.
 * extensions() flattens the same lists, in the same order, for callers that walk directories.
 */
#include "exchange/ImportFormats.h"

#include "core/Global.h"

namespace kestrum::ImportFormats {

namespace {

struct FormatList
{
    int format;
    QStringList exts;
};

const QList<FormatList> &standardLists()
{
    static const QList<FormatList> lists{
        {0, {QStringLiteral(".txt"), QStringLiteral(".text")}},
        {1, {QStringLiteral(".htm"), QStringLiteral(".html"), QStringLiteral(".shtml")}},
        {2, {QStringLiteral(".mht"), QStringLiteral(".eml")}},
        {6, {QStringLiteral(".gif"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
             QStringLiteral(".png")}},
    };
    return lists;
}

QString extensionOf(const QString &fileName)
{
    QString name = fileName;
    // The later of the last slash and the last backslash ends the directory part, so both path
    // styles work; with neither, slash is -1 and the whole name is kept.
    const qsizetype slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    QString ext = name.mid(dot);
    // A query or fragment after the extension is cut off before lower-casing:
    // "dir/Page.HTML?x=1#top" gives ".HTML?x=1#top", then ".HTML", then ".html". A dot only in the
    // directory part yields an empty extension.
    for (QChar cut : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = ext.indexOf(cut);
        if (at >= 0)
            ext.truncate(at);
    }
    return ext.toLower();
}

} // namespace

int formatOf(const QString &fileName)
{
    if (TGlobal::exists())
        return TGlobal::instance().formatOfFileName(fileName);
    const QString ext = extensionOf(fileName);
    for (const FormatList &list : standardLists())
        if (list.exts.contains(ext))
            return list.format;
    return -1;
}

QStringList extensions()
{
    QStringList out;
    for (const FormatList &list : standardLists())
        out += list.exts;
    return out;
}

} // namespace kestrum::ImportFormats
