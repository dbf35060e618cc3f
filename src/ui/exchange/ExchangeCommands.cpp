#include "ExchangeCommands.h"

#include "ExportWizard.h"
#include "ImportWizard.h"
#include "common/Dialogs.h"
#include "common/PanelContext.h"

namespace kestrum::ui {

void installExchangeWindows(PanelContext &context)
{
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
            Dialogs::exec(wizard);
        });
}

} // namespace kestrum::ui
