/*
 * Builds the Qt filter strings for the three HTML save types, and maps the dialog's chosen filter
 * plus the typed name back to one of them. Both steps compare against the same stored strings, so
 * the dialog must be given filter()'s entries as they are.
 */
#include "HtmlSaveTypes.h"

#include "common/WindowText.h"
#include "common/Dialogs.h"
#include "core/Language.h"

#include <QStringList>

namespace kestrum::ui {

HtmlSaveTypes::HtmlSaveTypes()
    : page(Dialogs::qtFilter(QStringLiteral("HTML|*.htm;*.html")))
    , mhtml(Dialogs::qtFilter(QStringLiteral("MHTML|*.mht;*.mhtml")))
    , singleFile(Dialogs::qtFilter(windowText("frmMain", "TypeSingleHtml", QStringLiteral("单个 HTML 文件")) + QStringLiteral("|*.html")))
{
}

QString HtmlSaveTypes::filter() const
{
    // The fourth entry, pattern *.*, has no Kind of its own; kindOf treats it as Page unless the
    // name says archive.
    return QStringList {page, mhtml, singleFile, Dialogs::qtFilter(lang("Str_2") + QStringLiteral("|*.*"))}.join(
        QStringLiteral(";;"));
}

HtmlSaveTypes::Kind HtmlSaveTypes::kindOf(const QString &chosen, const QString &path) const
{
    // A name typed with an archive's extension is an archive whatever type the list showed.
    const QString lower = path.toLower();
    // The check ignores case: chosen == page with path "notes.MHT" lowers to ".mht" and still
    // gives Mhtml.
    if (chosen == mhtml || lower.endsWith(QLatin1String(".mht")) || lower.endsWith(QLatin1String(".mhtml")))
        return Mhtml;
    // Any choice other than singleFile falls to Page here, including the *.* entry or an empty
    // string.
    return chosen == singleFile ? SingleFile : Page;
}

} // namespace kestrum::ui
