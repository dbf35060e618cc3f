/*
 * Builds the application-modal progress window used by the exchange runs. It holds a message
 * label, a percentage, a done/total count, a 0–100 bar and a Stop button, and is centred on the
 * parent's main window. showProgress turns a run's counts into the bar and the texts. Stop,
 * whether clicked or reached through Esc, disables itself and emits stopRequested once; the window
 * itself stays open until its owner removes it.
 */
#include "ProgressWindow.h"

#include "common/LanguageWalker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum::ui {

ProgressWindow::ProgressWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_message(new QLabel(QStringLiteral("准备内容...")))
    , m_percent(new QLabel(QStringLiteral("0%")))
    , m_bar(new QProgressBar)
    , m_count(new QLabel)
    , m_stop(new QPushButton(QStringLiteral("停止")))
{
    setObjectName(QStringLiteral("frmExportDB"));
    setWindowTitle(QStringLiteral("请稍候"));
    // The rest of the program waits for the run; only Stop is reachable.
    setWindowModality(Qt::ApplicationModal);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);
    // Plain text keeps a name containing markup from being rendered as rich text.
    m_message->setTextFormat(Qt::PlainText);   // document names come from cabinets and pages
    LanguageWalker::markAsData(m_message);
    m_message->setMinimumWidth(360);
    m_percent->setObjectName(QStringLiteral("lblPercent"));
    LanguageWalker::markAsData(m_percent);
    m_bar->setObjectName(QStringLiteral("pbProgress"));
    // The bar carries a percentage, not a document count; the raw numbers go to m_count.
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("pbProgress"));
    m_count->setObjectName(QStringLiteral("lblCount"));
    LanguageWalker::markAsData(m_count);
    m_stop->setObjectName(QStringLiteral("btnStop"));
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // After the first click the button is disabled, so stopRequested is emitted at most once
        // per window.
        m_stop->setEnabled(false);   // one request is enough; the engine stops between documents
        Q_EMIT stopRequested();
    });

    auto *row = new QHBoxLayout;
    row->addWidget(m_percent);
    row->addStretch();
    row->addWidget(m_count);
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(m_message);
    frame->addLayout(row);
    frame->addWidget(m_bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);
    frame->addLayout(buttons);
    LanguageWalker::apply(this);
    // The size is settled first so that rect() below gives the final size used for centring.
    adjustSize();
    if (parent) {
        QWidget *main = parent->window();
        // The window is centred on the top-level window, not the parent widget. For example, with
        // a main window at (0,0) sized 1000×800 and this window 400×150, the centres are (499,399)
        // and (199,74), so it moves to (300,325).
        move(main->geometry().center() - rect().center());
    }
}

void ProgressWindow::showProgress(const TExchangeCounts &counts, const QString &message)
{
    const int percent = progressPercent(counts.docsDone, counts.docsTotal);
    m_bar->setValue(percent);
    m_percent->setText(QStringLiteral("%1%").arg(percent));
    // For example, "37/120" appears beside the bar while the percentage shows the same progress as
    // a share.
    m_count->setText(QStringLiteral("%1/%2").arg(counts.docsDone).arg(counts.docsTotal));
    m_message->setText(message);
}

void ProgressWindow::reject()
{
    // Once Stop has been used the button is disabled, so a further Esc does nothing and the window
    // stays until the run ends.
    if (m_stop->isEnabled())
        m_stop->click();
}

} // namespace kestrum::ui
