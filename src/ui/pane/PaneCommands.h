#pragma once
// The commands of the document pane: the three modes, save, save as, print, scripts, stop, text
// size, find, and the editor's tool band.

namespace kestrum::ui {

class DesignEditor;
class DocumentPane;
class PanelContext;

void registerPaneCommands(PanelContext &context, DocumentPane &pane);
// Menus and tool bar entries of those commands.
void fillPaneMenus(PanelContext &context);
// The editor's tool band points at the cmHE* commands.
void fillDesignBand(PanelContext &context, DesignEditor &editor);

// Save as for the selected rows of the document list: one text or MHT document as its stored
// bytes, one HTML document through the web view, several into a chosen folder with their files.
void saveSelectedAs(PanelContext &context, DocumentPane &pane);
// Prints the active page: to the printer chosen in the print dialog, or into a PDF file when no
// printer is installed.
void printShown(PanelContext &context, DocumentPane &pane);
// The page set-up later prints use (a PDF file's too, when no printer is installed).
void setUpPage(PanelContext &context);

} // namespace kestrum::ui
