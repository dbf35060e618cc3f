// The export wizard's web archive page.
#include "ExportWizard.h"

#include "common/WindowText.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/Forms.h"
#include "core/Language.h"
#include "exchange/warc/ExportWarc.h"
#include "common/PanelContext.h"
#include "store/Connection.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// Appended by exportToWarc when missing, compared case-insensitively.
const QString kWarcSuffix = QStringLiteral(".warc.gz");

} // namespace

QWidget *ExportWizard::warcPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsWarc"));
    m_warcFolder = new QRadioButton(QStringLiteral("被导出的文件夹"));
    m_warcFolder->setObjectName(QStringLiteral("rbWarcFolder"));
    // Folder mode is the default; the document radio stays disabled until setSelectedDocuments
    // receives a non-empty list.
    m_warcFolder->setChecked(true);
    m_warcSubDirs = checkBox(QStringLiteral("chkWarcSubDirs"), QStringLiteral("包含子文件夹"), true);
    m_warcDocs = new QRadioButton(QStringLiteral("列表中选中的文档"));
    m_warcDocs->setObjectName(QStringLiteral("rbWarcDocs"));
    m_warcDocs->setEnabled(false);
    auto *group = new QButtonGroup(page);
    group->addButton(m_warcFolder);
    group->addButton(m_warcDocs);
    // The toggled signal also fires when the document radio is picked, because the folder radio
    // then turns off. So this one connection greys out the sub-folder box in document mode and
    // re-enables it in folder mode.
    connect(m_warcFolder, &QRadioButton::toggled, m_warcSubDirs, &QCheckBox::setEnabled);
    connect(m_warcFolder, &QRadioButton::toggled, &actions(), &ActionTable::scheduleUpdate);

    m_warcFile = lineEdit(QStringLiteral("txtWarcFile"));
    m_warcFile->setClearButtonEnabled(true);
    // warcReady reads this text, so every edit schedules an update.
    connect(m_warcFile, &QLineEdit::textChanged, &actions(), &ActionTable::scheduleUpdate);
    QLabel *fileLabel = buddyLabel(QStringLiteral("lblWarcFile"), QStringLiteral("WARC 文件:"), m_warcFile);
    QPushButton *browse = browseButton(QStringLiteral("btnWarcFile"), m_warcFile);
    connect(browse, &QPushButton::clicked, this, &ExportWizard::chooseWarcFile);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_warcFile, 1);
    fileRow->addWidget(browse);

    auto *subRow = new QHBoxLayout;
    // Indents the sub-folder box under the folder radio it belongs to.
    subRow->addSpacing(20);
    subRow->addWidget(m_warcSubDirs);
    subRow->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_warcFolder);
    layout->addLayout(subRow);
    layout->addWidget(m_warcDocs);
    layout->addWidget(fileLabel);
    layout->addLayout(fileRow);
    layout->addStretch();
    layout->addWidget(commandButton(QStringLiteral("cmExportToWarc"), QStringLiteral("btnExportToWarc"), QStringLiteral("导出")),
        0, Qt::AlignRight);
    return page;
}

void ExportWizard::setSelectedDocuments(const QList<int> &docIds)
{
    m_selectedDocs = docIds;
    m_warcDocs->setEnabled(!docIds.isEmpty());
    // The base text is fetched again each time and the count appended to it, so repeated calls do
    // not stack counts. Three ids give the base text followed by " (3)".
    m_warcDocs->setText(
        windowText("frmExportWizard", "rbWarcDocs", QStringLiteral("列表中选中的文档")) + QStringLiteral(" (%1)").arg(docIds.size()));
    // With no documents the document radio is disabled, so the mode falls back to the folder.
    if (docIds.isEmpty())
        m_warcFolder->setChecked(true);
    actions().scheduleUpdate();
}

bool ExportWizard::warcReady() const
{
    // Needs idle and a non-blank file name. Then document mode needs at least one document and
    // folder mode a source folder. Whether the file exists is left to exportToWarc.
    if (!idle() || m_warcFile->text().trimmed().isEmpty())
        return false;
    return m_warcDocs->isChecked() ? !m_selectedDocs.isEmpty() : folderId() > 0;
}

void ExportWizard::chooseWarcFile()
{
    // The save dialog starts at the typed path, or at the home directory when the field is blank.
    const QString start = m_warcFile->text().trimmed().isEmpty() ? QDir::homePath() : m_warcFile->text().trimmed();
    const QString file = Dialogs::saveFileName(this, windowTitle(), start,
        Dialogs::qtFilter(QStringLiteral("WARC|*.warc.gz|") + lang("Str_2") + QStringLiteral("|*.*")));
    if (!file.isEmpty())
        m_warcFile->setText(QDir::toNativeSeparators(file));
}

void ExportWizard::exportToWarc()
{
    // A typed out.warc becomes an absolute path to out.warc.warc.gz, while OUT.WARC.GZ is kept as
    // typed.
    QString file = QFileInfo(QDir::fromNativeSeparators(m_warcFile->text().trimmed())).absoluteFilePath();
    if (!file.endsWith(kWarcSuffix, Qt::CaseInsensitive))
        file += kWarcSuffix;
    // Checked after the suffix is added, so a directory named like the final file is caught too.
    if (QFileInfo(file).isDir()) {
        showError(windowText("frmExportWizard", "MsgWarcIsDir", QStringLiteral("%1 是一个目录。")).arg(file));
        return;
    }
    // Any answer but Yes cancels the export.
    if (QFileInfo::exists(file)
        && Dialogs::question(
               this, windowTitle(), windowText("frmExportWizard", "MsgWarcExists", QStringLiteral("文件 %1 已经存在，您要覆盖它吗？")).arg(file))
            != QMessageBox::Yes)
        return;
    // The normalised path is written back so the field shows the file actually written.
    m_warcFile->setText(QDir::toNativeSeparators(file));
    const QString path = openPath();
    auto key = openKey();
    if (m_warcDocs->isChecked()) {
        // A local copy, so the body owns the list by value instead of reaching through this to
        // m_selectedDocs from the worker.
        const QList<int> docs = m_selectedDocs;
        run(LongWork::Export, lang("Str_31"), [=](const TExchangeControl &control) {
            Connection own;
            own.openWithKey(path, key);
            return ExportDocumentsToWarc(docs, own, file, control);
        });
        return;
    }
    const int source = folderId();
    // Read on the GUI thread before the worker starts.
    const bool withSubDirs = m_warcSubDirs->isChecked();
    run(LongWork::Export, lang("Str_31"), [=](const TExchangeControl &control) {
        Connection own;
        own.openWithKey(path, key);
        return ExportFolderToWarc(source, withSubDirs, own, file, control);
    });
}

} // namespace kestrum::ui
