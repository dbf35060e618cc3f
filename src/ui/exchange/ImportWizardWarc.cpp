// The import wizard's web archive page: the archive is read through the progress window, then
// its pages are captured while the page shows how many are stored; the report lists what was
// skipped and damaged, and the requisites the archive lacks.
#include "ImportWizard.h"

#include "WarcImportRun.h"
#include "common/WindowText.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"
#include "core/Error.h"
#include "core/Language.h"
#include "common/PanelContext.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// At most this many lines of problems and missing requisites each; the rest are counted.
constexpr int kReportLines = 500;

void appendList(QStringList &lines, const QString &heading, const QStringList &items)
{
    if (items.isEmpty())
        return;
    lines << QString() << heading;
    for (int i = 0; i < items.size() && i < kReportLines; ++i)
        lines << QStringLiteral("  ") + items.at(i);
    if (items.size() > kReportLines)
        lines << windowText("frmImportWizard", "MsgWarcMore", QStringLiteral("  …… 另有 %1 项")).arg(items.size() - kReportLines);
}

} // namespace

QWidget *ImportWizard::warcPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsWarc"));
    m_warcFile = lineEdit(QStringLiteral("txtWarcFile"));
    m_warcFile->setClearButtonEnabled(true);
    connect(m_warcFile, &QLineEdit::textChanged, &actions(), &ActionTable::scheduleUpdate);
    QLabel *fileLabel = buddyLabel(QStringLiteral("lblWarcFile"), QStringLiteral("WARC 文件:"), m_warcFile);
    QPushButton *browse = browseButton(QStringLiteral("btnWarcFile"), m_warcFile);
    connect(browse, &QPushButton::clicked, this, &ImportWizard::chooseWarcFile);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_warcFile, 1);
    fileRow->addWidget(browse);

    m_warcBar = new QProgressBar;
    m_warcBar->setObjectName(QStringLiteral("pbWarc"));
    m_warcBar->setRange(0, 1);
    m_warcBar->setValue(0);
    m_warcBar->setFormat(QStringLiteral("%v/%m"));
    m_warcBar->setTextVisible(false);   // pages stored of pages found, once they are known
    LanguageWalker::markAsData(m_warcBar);
    m_warcReport = textBox(QStringLiteral("txtWarcReport"), QString());
    m_warcReport->setReadOnly(true);
    LanguageWalker::markAsData(m_warcReport);
    QLabel *reportLabel = buddyLabel(QStringLiteral("lblWarcReport"), QStringLiteral("导入报告:"), m_warcReport);
    m_warcBar->setAccessibleName(reportLabel->text());

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(
        commandButton(QStringLiteral("cmImportWarcStop"), QStringLiteral("btnImportWarcStop"), QStringLiteral("停止")));
    buttons->addWidget(commandButton(QStringLiteral("cmImportWarc"), QStringLiteral("btnImportWarc"), QStringLiteral("导入")));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(fileLabel);
    layout->addLayout(fileRow);
    layout->addWidget(m_warcBar);
    layout->addWidget(reportLabel);
    layout->addWidget(m_warcReport, 1);
    layout->addLayout(buttons);
    return page;
}

void ImportWizard::chooseWarcFile()
{
    const QString start = QFileInfo(m_warcFile->text().trimmed()).absolutePath();
    const QString file
        = Dialogs::openFileName(this, lang("Str_32"), m_warcFile->text().trimmed().isEmpty() ? QDir::homePath() : start,
            Dialogs::qtFilter(QStringLiteral("WARC|*.warc;*.warc.gz|") + lang("Str_2") + QStringLiteral("|*.*")));
    if (!file.isEmpty())
        m_warcFile->setText(QDir::toNativeSeparators(file));
}

void ImportWizard::importWarc()
{
    const QString file = QFileInfo(QDir::fromNativeSeparators(m_warcFile->text().trimmed())).absoluteFilePath();
    delete m_warcRun;
    m_warcRun = new WarcImportRun(*context().data(), file, folderId(), this);
    connect(m_warcRun, &WarcImportRun::documentStored, m_warcBar,
        [this](int count) { m_warcBar->setValue(std::min(count, m_warcBar->maximum())); });
    connect(m_warcRun, &WarcImportRun::finished, this, &ImportWizard::warcEnded);
    m_warcReport->clear();
    m_warcBar->setRange(0, 1);
    m_warcBar->setValue(0);
    m_warcBar->setTextVisible(false);
    WarcImportRun *warc = m_warcRun;
    // The worker reads the archive while nothing else touches the run; the pages follow here.
    this->run(
        LongWork::Import, windowText("frmImportWizard", "MsgWarcReading", QStringLiteral("正在读取 WARC 文件...")),
        [warc](const TExchangeControl &control) { return warc->scan(control); },
        [this, warc](const TExchangeCounts &) {
            if (warc == m_warcRun)
                warcScanned();
        });
}

void ImportWizard::warcScanned()
{
    if (!m_warcRun->scanned()) {
        warcEnded();
        return;
    }
    m_warcBar->setRange(0, std::max(1, m_warcRun->report().pages));
    m_warcBar->setTextVisible(true);
    try {
        m_warcRun->start(openPath());
    } catch (const Error &e) {
        showError(e.message());
        return;
    }
    actions().updateNow();
}

void ImportWizard::warcEnded()
{
    const TWarcImportReport &r = m_warcRun->report();
    if (!r.cancelled && m_warcRun->scanned())
        m_warcBar->setValue(m_warcBar->maximum());
    QStringList lines;
    lines << windowText("frmImportWizard", "MsgWarcCounts",
        QStringLiteral("读取记录 %1 个，其中页面 %2 个；导入文档 %3 个（不完整的页面 %4 个，失败 %5 个）；"
                       "跳过记录 %6 个，损坏记录 %7 个。"))
                 .arg(r.records)
                 .arg(r.pages)
                 .arg(r.documents)
                 .arg(r.incomplete)
                 .arg(r.failed)
                 .arg(r.skipped)
                 .arg(r.damaged);
    if (r.cancelled)
        lines << windowText("frmImportWizard", "MsgWarcStopped", QStringLiteral("导入已被停止。"));
    appendList(lines, windowText("frmImportWizard", "MsgWarcProblems", QStringLiteral("损坏的记录:")), r.problems);
    appendList(lines, windowText("frmImportWizard", "MsgWarcMissing", QStringLiteral("WARC 文件中缺少的资源:")), r.missing);
    m_warcReport->setPlainText(lines.join(QLatin1Char('\n')));
    if (!r.docIds.isEmpty() || r.documents > 0)
        context().actions().trigger(QStringLiteral("cmFolderRefresh"));
    actions().updateNow();
}

void ImportWizard::reject()
{
    if (m_warcRun && m_warcRun->isRunning())
        return;
    ExchangeWizard::reject();
}

} // namespace kestrum::ui
