/*
 * Adds the cmDocToHtml command. For each selected document whose FFormat is 2, it calls
 * ConvertMhtToWebPage, tells the lists about the new page in that document's folder, and finally
 * selects the last page made. Documents of any other format are counted, and the user is told none
 * is MHT only when nothing was converted. The command is enabled only while a cabinet is open and
 * the list selection is not empty.
 */
#include "MhtCommands.h"

#include "common/WindowText.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/Guarded.h"
#include "exchange/MhtArchive.h"
#include "common/PanelContext.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/Statement.h"
#include "store/dmData.h"

#include <QMenu>

namespace kestrum::ui {

namespace {

// Without a list selection object the result is an empty list, which also keeps the command
// disabled.
QList<int> selectedDocs(const PanelContext &context)
{
    const ListSelection *selection = context.listSelection();
    return selection ? selection->selectedDocIds() : QList<int>();
}

void convertSelected(PanelContext &context)
{
    if (!context.cabinetOpen())
        return;
    const QList<int> ids = selectedDocs(context);
    QList<int> made;
    int others = 0;
    runGuarded(context.dialogParent(), [&] {
        Connection &db = context.connection();
        // The cabinet's identifiers are read once and reused for every conversion in the loop.
        TCabinetIds cabinetIds = context.data()->identifiers(db);
        for (int id : ids) {
            // If the row is not found, format stays -1, so a vanished id is counted with the
            // non-MHT documents.
            int folder = 0, format = -1;
            {
                // The braces end the statement before the conversion below uses the same
                // connection.
                Statement st(db, QStringLiteral("SELECT FDirID, FFormat FROM TDoc WHERE FDocID=?1"));
                st.bind(1, id);
                if (st.step()) {
                    folder = st.intValue(0);
                    format = st.intValue(1);
                }
            }
            if (format != 2) {
                ++others;
                continue;
            }
            const int page = ConvertMhtToWebPage(db, cabinetIds, id);
            made.append(page);
            // The folder's list adds the page beside its archive when it shows that folder.
            context.tellDocumentStored(page, folder);
        }
    });
    // The notice appears only when nothing was made; a selection that mixes MHT and other
    // documents converts the MHT ones silently.
    if (made.isEmpty() && others > 0) {
        Dialogs::information(context.dialogParent(), context.windowCaption(),
            windowText("frmMain", "MsgNotMht", QStringLiteral("选中的文档不是 MHT 文档。")));
        return;
    }
    // With several conversions, the list lands on the page made last.
    if (!made.isEmpty() && context.listSelection())
        context.listSelection()->selectDoc(made.last());
}

} // namespace

// Registers the action on the context's table; the Doc menu gets a separator and then the command,
// when that menu exists.
void installMhtCommands(PanelContext &context)
{
    PanelContext *m = &context;
    context.actions().add({
        {.name = QStringLiteral("cmDocToHtml"),
            .caption = QStringLiteral("转换为网页"),
            .hint = QStringLiteral("把 MHT 文档转换为网页"),
            .run = [m] { convertSelected(*m); },
            .enabled = [m] { return m->cabinetOpen() && !selectedDocs(*m).isEmpty(); }},
    });
    // Without an mnuDoc menu the action is still registered, so the document list's context menu,
    // which names cmDocToHtml, can still offer it.
    if (QMenu *doc = context.menu(QStringLiteral("mnuDoc")))
        context.actions().fill(doc, {{}, QStringLiteral("cmDocToHtml")});
}

} // namespace kestrum::ui
