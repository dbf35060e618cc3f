#include "MhtCommands.h"

#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/Guarded.h"
#include "core/LanguageApply.h"
#include "core/Notifier.h"
#include "exchange/MhtArchive.h"
#include "list/DocCommands.h"
#include "list/DocListPanel.h"
#include "list/DocListView.h"
#include "main/MainWindow.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "store/Statement.h"
#include "store/dmData.h"

#include <QMenu>

namespace kestrum::ui {

namespace {

QString mainText(const char *key, const QString &builtIn)
{
    return TLanguageApply::componentText("frmMain", key, builtIn);
}

void convertSelected(MainWindow &main)
{
    if (!main.cabinetOpen())
        return;
    DocListView &list = main.documents().commands().active();
    const QList<int> ids = list.selectedDocIds();
    QList<int> made;
    int others = 0;
    runGuarded(&main, [&] {
        Connection &db = main.connection();
        TCabinetIds cabinetIds = main.data()->identifiers(db);
        for (int id : ids) {
            int folder = 0, format = -1;
            {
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
            Q_EMIT Notifier::instance().docStored(page, folder);
            // The page goes beside its archive, in the list the user chose it from.
            DocListPanel &docs = main.documents();
            if (&list == docs.view() && docs.folderId() == folder && docs.model().rowOfDoc(page) < 0)
                DocFunctions::appendRows(db, QStringLiteral("where FDocID=?1"), {page}, docs.model());
        }
    });
    if (made.isEmpty() && others > 0) {
        Dialogs::information(&main, main.windowCaption(), mainText("MsgNotMht", QStringLiteral("选中的文档不是 MHT 文档。")));
        return;
    }
    if (!made.isEmpty())
        list.selectDoc(made.last());
}

} // namespace

void installMhtCommands(MainWindow &main)
{
    MainWindow *m = &main;
    main.actions().add({
        {.name = QStringLiteral("cmDocToHtml"),
            .caption = QStringLiteral("转换为网页"),
            .hint = QStringLiteral("把 MHT 文档转换为网页"),
            .run = [m] { convertSelected(*m); },
            .enabled = [m] { return m->cabinetOpen() && !m->documents().commands().active().selectedDocIds().isEmpty(); }},
    });
    if (QMenu *doc = main.menu(QStringLiteral("mnuDoc")))
        main.actions().fill(doc, {{}, QStringLiteral("cmDocToHtml")});
}

} // namespace kestrum::ui
