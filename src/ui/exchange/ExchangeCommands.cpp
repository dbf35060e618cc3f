#include "ExchangeCommands.h"

#include "ExportWizard.h"
#include "ImportWizard.h"
#include "common/Dialogs.h"
#include "main/MainWindow.h"
#include "tree/FolderPanel.h"

namespace kestrum::ui {

void installExchangeWindows(MainWindow &main)
{
    main.folders().setImportCommand([&main](int folderId) {
        if (!main.cabinetOpen())
            return;
        ImportWizard wizard(main, folderId, &main);
        Dialogs::exec(wizard);
    });
    main.folders().setExportCommand([&main](int folderId) {
        if (!main.cabinetOpen())
            return;
        ExportWizard wizard(main, folderId, &main);
        Dialogs::exec(wizard);
    });
}

} // namespace kestrum::ui
