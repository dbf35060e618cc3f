/*
 * Sets up the export wizard's disk, cabinet and web archive pages and the commands behind them.
 * Each command's predicate combines idle() with a chosen source folder and the page's own input.
 * Each run copies plain values (folder ids, paths, keys) on the GUI thread. The worker body then
 * opens its own Connection to the cabinet instead of touching widgets.
 */
#include "ExportWizard.h"

#include "CabinetChoice.h"
#include "common/ActionTable.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "core/Language.h"
#include "exchange/CopyFolderTree.h"
#include "exchange/ExportToDisk.h"
#include "store/Connection.h"
#include "store/Tallyx.h"
#include "store/dmData.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrum::ui {

ExportWizard::ExportWizard(PanelContext &context, int sourceFolder, QWidget *parent)
    : ExchangeWizard(context, QStringLiteral("frmExportWizard"), QStringLiteral("txtFolderSrc"), QStringLiteral("lblFolderSrc"),
                     QStringLiteral("被导出的文件夹:"), parent)
    , m_pages(new QTabWidget)
{
    setWindowTitle(QStringLiteral("导出文件夹"));
    m_pages->setObjectName(QStringLiteral("pgcExport"));
    // Commands are added before any page, since commandButton looks each one up by name and reads
    // its enabled state. The web archive predicate lives in warcReady because it depends on which
    // radio button is checked.
    actions().add({
        {.name = QStringLiteral("cmExportToDisk"), .caption = QStringLiteral("导出"), .run = [this] { exportToDisk(); },
         .enabled = [this] { return idle() && folderId() > 0 && isDirectory(m_dir); }},
        {.name = QStringLiteral("cmExportToDB"), .caption = QStringLiteral("导出"), .run = [this] { exportToCabinet(); },
         .enabled = [this] { return idle() && folderId() > 0 && m_cabinet->chosen() && m_cabinet->focusedFolder() > 0; }},
   
        {.name = QStringLiteral("cmExportToWarc"), .caption = QStringLiteral("导出"), .run = [this] { exportToWarc(); },
         .enabled = [this] { return warcReady(); }},
    });

    auto *disk = new QWidget;
    disk->setObjectName(QStringLiteral("tsDisk"));
    auto *diskLayout = new QVBoxLayout(disk);
    auto *dirLabel = new QLabel(QStringLiteral("请指定导出到那个目录中:"));
    dirLabel->setObjectName(QStringLiteral("lblDir"));
    QWidget *dirRow = directoryRow(QStringLiteral("txtDir"), QStringLiteral("btnDir"), &m_dir);
    dirLabel->setBuddy(m_dir);
    diskLayout->addWidget(dirLabel);
    diskLayout->addWidget(dirRow);
    diskLayout->addStretch();
    diskLayout->addWidget(commandButton(QStringLiteral("cmExportToDisk"), QStringLiteral("btnExportToDisk"), QStringLiteral("导出")),
                          0, Qt::AlignRight);
    m_pages->addTab(disk, QStringLiteral("导出到磁盘"));

    auto *cabinet = new QWidget;
    cabinet->setObjectName(QStringLiteral("tsCabinet"));
    m_cabinet = new CabinetChoice(context, cabinet, QStringLiteral("目标文件柜:"), QStringLiteral("请指定导出到目标文件柜的那个文件夹中:"));
    // The cabinet command's predicate reads chosen() and focusedFolder(), so every change in the
    // chooser schedules an update.
    connect(m_cabinet, &CabinetChoice::changed, &actions(), &ActionTable::scheduleUpdate);
    cabinet->layout()->addWidget(commandButton(QStringLiteral("cmExportToDB"), QStringLiteral("btnExportToDB"), QStringLiteral("导出")));
    m_pages->addTab(cabinet, QStringLiteral("导出到文件柜"));
    m_pages->addTab(warcPage(), QStringLiteral("导出为 WARC"));

    frame()->addWidget(m_pages, 1);
    finish();
    // Called after finish(), so the path fills the folder row and the commands are re-evaluated
    // with the initial folder. An id of 0 or an invalid one leaves no folder.
    setFolder(sourceFolder);
    // Applied last, once every widget of the wizard exists.
    LanguageWalker::apply(this);
}

void ExportWizard::exportToDisk()
{
    const int source = folderId();
    // directoryOf appends the trailing slash, so the engine gets for example D:/out/.
    const QString dir = directoryOf(m_dir);
    const QString path = openPath();
    auto key = openKey();
    // [=] copies every value into the body, which runs on the worker and opens its own connection
    // with the open cabinet's path and key.
    run(LongWork::Export, lang("Str_31"), [=](const TExchangeControl &control) {
        Connection own;
        own.openWithKey(path, key);
        return ExportFolderToDisk(source, true, own, dir, control);
    });
}

void ExportWizard::exportToCabinet()
{
    const int source = folderId();
    const int targetParent = m_cabinet->focusedFolder();
    const QString path = openPath();
    auto key = openKey();
    TdmData *data = context().data();
    // A copy inside the open cabinet uses one connection as both source and target; a copy into
    // another cabinet opens two.
    if (m_cabinet->isOpenCabinet()) {
        // Into the open cabinet itself: one connection, the program's own identifiers.
        run(LongWork::CabinetCopy, lang("Str_31"), [=](const TExchangeControl &control) {
            Connection own;
            own.openWithKey(path, key);
            own.setYieldsToOtherWriters(true);   // the window's own writes go between batches
            TCabinetIds ids = data->identifiers(own);
            return CopyFolderTree(source, targetParent, true, own, own, ids, control);
        }, [this](const TExchangeCounts &) {
            m_cabinet->refill();
            context().actions().trigger(QStringLiteral("cmFolderRefresh"));
        });
        return;
    }
    // Another cabinet: its path and key are read here on the GUI thread, and identifiers come from
    // a TTallyx over the target rather than from the program's data.
    const QString targetPath = m_cabinet->path();
    auto targetKey = m_cabinet->key();
    run(LongWork::CabinetCopy, lang("Str_31"), [=](const TExchangeControl &control) {
        Connection own, target;
        own.openWithKey(path, key);
        target.openWithKey(targetPath, targetKey);
        TTallyx ids(target);
        return CopyFolderTree(source, targetParent, true, own, target, ids, control);
    }, [this](const TExchangeCounts &) { m_cabinet->refill(); });
}

} // namespace kestrum::ui
