/*
 * Installs the MHT commands and gives the main window one callback per folder wizard. Each
 * callback runs its wizard modally on the given folder and does nothing when no cabinet is open.
 */
#include "ExchangeCommands.h"

#include "ExportWizard.h"
#include "ImportWizard.h"
#include "MhtCommands.h"
#include "common/Dialogs.h"
#include "common/PanelContext.h"

namespace kestrum::ui {

void installExchangeWindows(PanelContext &context)
{
    installMhtCommands(context);
    context.setFolderWizards(
        [&context](int folderId) {
            if (!context.cabinetOpen())
                return;
            ImportWizard wizard(context, folderId, context.dialogParent());
            Dialogs::exec(wizard);
        },
        [&context](int folderId) {
            if (!context.cabinetOpen())
                return;
            ExportWizard wizard(context, folderId, context.dialogParent());
            // The export wizard starts with the documents selected in the list, when there is a
            // list selection.
            if (const ListSelection *selection = context.listSelection())
                wizard.setSelectedDocuments(selection->selectedDocIds());
            Dialogs::exec(wizard);
        });
}

} // namespace kestrum::ui
