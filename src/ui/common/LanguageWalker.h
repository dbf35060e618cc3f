#pragma once
// Apply language on real windows: the texts TLanguageApply chose for a window are set on its
// controls and actions by objectName (captions, hints, item lists, column titles, tab titles).
// The file's font is not applied: on Linux the desktop's font (with its CJK fall-backs and
// scaling) reads better than a font named by a language file.

#include <QStringList>

class QObject;
class QWidget;

namespace kestrum::ui::LanguageWalker {

// Applies the chosen language file to WINDOW (named by its objectName). Returns false when the
// file has no [language] section, so the window keeps its design texts.
bool apply(QWidget *window);
// The same from an explicit file (tests, the options dialog's preview).
bool applyFile(QWidget *window, const QString &filePath);
// Every top-level window of the application.
void applyToAll();

// The named controls and actions of WINDOW that show a design text but have no entry in the
// language file FILEPATH, and the controls and actions that show a text but carry no name.
QStringList untranslated(QWidget *window, const QString &filePath);

// OBJECT (a control or an action) shows data, not a design text: a path, a count, the user's
// label names, a title from a cabinet. The walk neither translates it nor asks for an entry.
void markAsData(QObject *object);

} // namespace kestrum::ui::LanguageWalker
