#pragma once
// The edit commands (copy, cut, paste, select all), sent where the keyboard focus is: a document
// list copies its selected documents and selects all its rows, a paste outside a text field
// copies the documents on the clipboard into the folder the list shows, and text fields do
// their own editing, and the document pane's web pages copy, cut, paste and select in the page.

#include "ui/common/PanelContext.h"

#include <QList>

class QMimeData;

namespace kestrum::ui {

class DocListPanel;

// A paste outside a text field goes into the folder DOCUMENTS shows.
void registerEditCommands(PanelContext &context, DocListPanel &documents);
// Runs COMMAND on whatever has the focus.
void route(PanelContext &context, DocListPanel &documents, EditCommand command);
// The copied documents IDS of the open cabinet, as the clipboard and drags carry them.
QMimeData *documentsMimeData(PanelContext &context, const QList<int> &ids);

} // namespace kestrum::ui
