/*
 * Builds the import wizard's pages (file list, directory, another cabinet, web archive) and the
 * commands that bring their content into the target folder of the open cabinet. Each command's
 * predicate pairs idle() with a target folder and the page's own input. List changes, field edits
 * and cabinet choices schedule updates. The file, directory and cabinet imports copy what the
 * worker needs on the GUI thread. Their bodies each open their own connection to the open cabinet,
 * with writes yielding to other writers, take identifiers from the program's data, and call the
 * matching engine.
 */
#include "ImportWizard.h"

#include "CabinetChoice.h"
#include "WarcImportRun.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "core/Global.h"
#include "core/Language.h"
#include "exchange/CopyFolderTree.h"
#include "exchange/ImportDirectory.h"
#include "exchange/ImportFiles.h"
#include "exchange/ImportFormats.h"
#include "exchange/InlineData.h"
#include "store/Connection.h"
#include "store/dmData.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// For the list buttons, which act on the widget directly rather than through the action table.
QPushButton *plainButton(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    return button;
}

QCheckBox *inlineDataBox(const QString &name)
{
    // Pages saved as one file carry them inline as data: addresses.
    return checkBox(name, QStringLiteral("把大于 4 KB 的内嵌图片、字体和样式表存为共享资源"));
}

} // namespace

ImportWizard::ImportWizard(PanelContext &context, int targetFolder, QWidget *parent)
    : ExchangeWizard(context, QStringLiteral("frmImportWizard"), QStringLiteral("txtFolderTarget"), QStringLiteral("lblFolderTarget"),
                     QStringLiteral("导入位置:"), parent)
    , m_pages(new QTabWidget)
{
    setWindowTitle(QStringLiteral("导入"));
    m_pages->setObjectName(QStringLiteral("pgcImport"));
    // cmImportWarc needs an existing regular file, not a directory. cmImportWarcStop is enabled
    // only while a web archive run exists and is running; its trigger stops that run and does
    // nothing when there is none.
    actions().add({
        {.name = QStringLiteral("cmImportFile"), .caption = QStringLiteral("导入"), .run = [this] { importFiles(); },
         .enabled = [this] { return idle() && folderId() > 0 && m_files->count() > 0; }},
        {.name = QStringLiteral("cmImportDir"), .caption = QStringLiteral("导入"), .run = [this] { importDirectory(); },
         .enabled = [this] { return idle() && folderId() > 0 && isDirectory(m_dir); }},
        {.name = QStringLiteral("cmImportDB"), .caption = QStringLiteral("导入"), .run = [this] { importCabinet(); },
         .enabled = [this] { return idle() && folderId() > 0 && m_cabinet->chosen() && m_cabinet->focusedFolder() > 0; }},
   
        {.name = QStringLiteral("cmImportWarc"), .caption = QStringLiteral("导入"), .run = [this] { importWarc(); },
         .enabled = [this] { return idle() && folderId() > 0 && QFileInfo(m_warcFile->text().trimmed()).isFile(); }},
        {.name = QStringLiteral("cmImportWarcStop"), .caption = QStringLiteral("停止"),
         .run = [this] { if (m_warcRun) m_warcRun->stop(); },
         .enabled = [this] { return m_warcRun && m_warcRun->isRunning(); }},
    });
    // Pages are built after the commands exist, since each page's commandButton looks its command
    // up by name.
    m_pages->addTab(filesPage(), QStringLiteral("导入文件"));
    m_pages->addTab(directoryPage(), QStringLiteral("导入目录"));

    auto *cabinet = new QWidget;
    cabinet->setObjectName(QStringLiteral("tsCabinet"));
    m_cabinet = new CabinetChoice(context, cabinet, QStringLiteral("选择书库:"), QStringLiteral("选择源文件夹:"));
    connect(m_cabinet, &CabinetChoice::changed, &actions(), &ActionTable::scheduleUpdate);
    cabinet->layout()->addWidget(commandButton(QStringLiteral("cmImportDB"), QStringLiteral("btnImportDB"), QStringLiteral("导入")));
    m_pages->addTab(cabinet, QStringLiteral("导入文件柜"));
    m_pages->addTab(warcPage(), QStringLiteral("导入 WARC"));

    frame()->addWidget(m_pages, 1);
    finish();
    // After finish(), so the target row and the commands start from the initial folder; 0 leaves
    // none.
    setFolder(targetFolder);
    LanguageWalker::apply(this);
}

QWidget *ImportWizard::filesPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsFile"));
    m_files = new QListWidget;
    m_files->setObjectName(QStringLiteral("lstDocNames"));
    LanguageWalker::markAsData(m_files);
    // Sorted, so added files show in name order, and importFiles passes them in that order.
    m_files->setSortingEnabled(true);
    // MultiSelection lets each click toggle an item, so several files can be picked for removal
    // without modifier keys.
    m_files->setSelectionMode(QAbstractItemView::MultiSelection);
    QPushButton *add = plainButton(QStringLiteral("btnAdd"), QStringLiteral("添加"));
    QPushButton *remove = plainButton(QStringLiteral("btnDel"), QStringLiteral("删除"));
    QPushButton *clear = plainButton(QStringLiteral("btnClear"), QStringLiteral("清空"));
    connect(add, &QPushButton::clicked, this, &ImportWizard::addFiles);
    connect(remove, &QPushButton::clicked, this, &ImportWizard::removeSelected);
    // Clearing schedules an update so cmImportFile turns off with an empty list.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_files->clear();
        actions().scheduleUpdate();
    });
    auto *layout = new QGridLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("lblDocNames"), QStringLiteral("选择导入的文件"), m_files), 0, 0);
    // The list spans rows 1 to 4, and row 4 takes the stretch, which keeps the three buttons
    // packed at the top.
    layout->addWidget(m_files, 1, 0, 4, 1);
    layout->addWidget(add, 1, 1);
    layout->addWidget(remove, 2, 1);
    layout->addWidget(clear, 3, 1);
    layout->setRowStretch(4, 1);
    m_fileInline = inlineDataBox(QStringLiteral("chkFileInline"));
    layout->addWidget(m_fileInline, 5, 0);
    layout->addWidget(commandButton(QStringLiteral("cmImportFile"), QStringLiteral("btnImportFile"), QStringLiteral("导入")), 5, 1);
    return page;
}

QWidget *ImportWizard::directoryPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsDir"));
    auto *filter = new QLineEdit;
    filter->setObjectName(QStringLiteral("txtFilter"));
    LanguageWalker::markAsData(filter);
    filter->setReadOnly(true);   // the settings' format lists decide; typing here would change nothing
    QString text;
    // Each extension becomes "*", the extension and "; ", so the text always ends with a
    // separator.
    for (const QString &ext : ImportFormats::extensions())
        text += QLatin1Char('*') + ext + QStringLiteral("; ");
    filter->setText(text);
    // Cursor to the start so a long list shows its beginning, not its end.
    filter->setCursorPosition(0);
    m_subDirs = new QCheckBox(QStringLiteral("包含子目录"));
    m_subDirs->setObjectName(QStringLiteral("txtSubDir"));
    m_subDirs->setChecked(true);
    QWidget *dirRow = directoryRow(QStringLiteral("txtDir"), QStringLiteral("btnDir"), &m_dir);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("lblFilter"), QStringLiteral("文档过滤:"), filter));
    layout->addWidget(filter);
    layout->addWidget(m_subDirs);
    layout->addWidget(buddyLabel(QStringLiteral("lblDir"), QStringLiteral("目录位置:"), m_dir));
    layout->addWidget(dirRow);
    m_dirInline = inlineDataBox(QStringLiteral("chkDirInline"));
    layout->addWidget(m_dirInline);
    layout->addStretch();
    layout->addWidget(commandButton(QStringLiteral("cmImportDir"), QStringLiteral("btnImportDir"), QStringLiteral("导入")), 0,
                      Qt::AlignRight);
    return page;
}

void ImportWizard::addFiles()
{
    // Uses the settings' filter when the global instance exists, otherwise the default filter.
    const QString filter = Dialogs::qtFilter(TGlobal::exists() ? TGlobal::instance().fileFilter : TGlobal::defaultFileFilter());
    const QStringList files = Dialogs::openFileNames(this, lang("Str_32"), QDir::homePath(), filter);
    // Picking the same file twice lists it twice; nothing here drops duplicates.
    for (const QString &file : files)
        m_files->addItem(QDir::toNativeSeparators(file));
    actions().scheduleUpdate();
}

void ImportWizard::removeSelected()
{
    // Deleting a QListWidgetItem also removes it from its list, so this empties the selection from
    // the widget.
    qDeleteAll(m_files->selectedItems());
    actions().scheduleUpdate();
}

void ImportWizard::importFiles()
{
    QStringList files;
    // Back to / separators, the reverse of what addFiles showed.
    for (int row = 0; row < m_files->count(); ++row)
        files << QDir::fromNativeSeparators(m_files->item(row)->text());
    const int target = folderId();
    // kInlineDataLimit when the box is checked, otherwise 0; the value goes to the engine as its
    // last argument.
    const int inlineLimit = m_fileInline->isChecked() ? kInlineDataLimit : 0;
    const QString path = openPath();
    auto key = openKey();
    TdmData *data = context().data();
    // The engine announces each document; the main window lists the ones of its folder.
    run(LongWork::Import, lang("Str_34"), [=](const TExchangeControl &control) {
        Connection own;
        own.openWithKey(path, key);
        own.setYieldsToOtherWriters(true);   // the window's own writes go between batches
        TCabinetIds ids = data->identifiers(own);
        return ImportFiles(target, own, ids, files, control, inlineLimit);
    });
}

void ImportWizard::importDirectory()
{
    const int target = folderId();
    const QString dir = directoryOf(m_dir);
    const bool withSubDirs = m_subDirs->isChecked();
    const int inlineLimit = m_dirInline->isChecked() ? kInlineDataLimit : 0;
    const QString path = openPath();
    auto key = openKey();
    TdmData *data = context().data();
    // Read now on the GUI thread, the same list the read-only filter field shows.
    const QStringList extensions = ImportFormats::extensions();
    // The follow-up triggers the main window's cmFolderRefresh after every run, including one that
    // ended in an error.
    run(LongWork::Import, lang("Str_31"), [=](const TExchangeControl &control) {
        Connection own;
        own.openWithKey(path, key);
        own.setYieldsToOtherWriters(true);   // the window's own writes go between batches
        TCabinetIds ids = data->identifiers(own);
        return ImportDirectory(target, own, ids, dir, extensions, withSubDirs, control, inlineLimit);
    }, [this](const TExchangeCounts &) { context().actions().trigger(QStringLiteral("cmFolderRefresh")); });
}

void ImportWizard::importCabinet()
{
    // The source is the folder focused in the chooser; the target is the wizard's own folder.
    const int source = m_cabinet->focusedFolder();
    const int target = folderId();
    const QString path = openPath();
    auto key = openKey();
    // A source in the open cabinet reuses its path and key, so the worker needs just the one
    // connection.
    const bool fromOpen = m_cabinet->isOpenCabinet();
    const QString sourcePath = fromOpen ? path : m_cabinet->path();
    auto sourceKey = fromOpen ? key : m_cabinet->key();
    TdmData *data = context().data();
    run(LongWork::CabinetCopy, lang("Str_31"), [=](const TExchangeControl &control) {
        Connection own;
        own.openWithKey(path, key);
        own.setYieldsToOtherWriters(true);   // the window's own writes go between batches
        TCabinetIds ids = data->identifiers(own);
        if (fromOpen)   // a copy within the open cabinet, through the one connection
            return CopyFolderTree(source, target, true, own, own, ids, control);
        // The other cabinet is opened as the source only, and identifiers still come from the
        // target's data.
        Connection other;
        other.openWithKey(sourcePath, sourceKey);
        return CopyFolderTree(source, target, true, other, own, ids, control);
    }, [this, fromOpen](const TExchangeCounts &) {
        // The chooser is refilled only when it shows the open cabinet, the only case where its
        // tree changed.
        if (fromOpen)
            m_cabinet->refill();
        context().actions().trigger(QStringLiteral("cmFolderRefresh"));
    });
}

} // namespace kestrum::ui
