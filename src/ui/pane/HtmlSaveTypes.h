#pragma once
// The types an HTML document can be saved as: the page with a folder of its files beside it,
// one MHTML archive, or one HTML file with its files inlined.

#include <QString>

namespace kestrum::ui {

struct HtmlSaveTypes
{
    enum Kind { Page, Mhtml, SingleFile };

    HtmlSaveTypes();
    // The save dialog's filter, in Qt's syntax, the types in the order above.
    QString filter() const;
    // What to write for the type CHOSEN in the dialog and the name PATH typed (a name ending in
    // ".mht" or ".mhtml" is an archive whichever type was chosen).
    Kind kindOf(const QString &chosen, const QString &path) const;

    QString page;
    QString mhtml;
    QString singleFile;
};

} // namespace kestrum::ui
