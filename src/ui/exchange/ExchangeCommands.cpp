#include "ExchangeCommands.h"

#include "ExportWizard.h"
#include "ImportWizard.h"
#include "MhtCommands.h"
#include "common/Dialogs.h"
#include "list/DocCommands.h"
#include "list/DocListPanel.h"
#include "list/DocListView.h"
#include "main/MainWindow.h"
#include "tree/FolderPanel.h"

namespace kestrum::ui {

void installExchangeWindows(MainWindow &main)
{
    installMhtCommands(main);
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
        wizard.setSelectedDocuments(main.documents().commands().active().selectedDocIds());
        Dialogs::exec(wizard);
    });
}

} // namespace kestrum::ui
