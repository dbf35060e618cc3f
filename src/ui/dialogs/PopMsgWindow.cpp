#include "PopMsgWindow.h"

#include "common/LanguageWalker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWindow>

namespace kestrum::ui {

TfrmPopMsg::TfrmPopMsg(const QString &text, QWidget *over)
    : QWidget(over, Qt::Dialog | Qt::FramelessWindowHint)
    , m_over(over)
    , m_text(new QLabel(text))
{
    setObjectName(QStringLiteral("frmPopMsg"));
    setWindowTitle(QStringLiteral("请稍候"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(390, 75);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlMsg"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(rect());
    m_text->setParent(panel);
    m_text->setObjectName(QStringLiteral("lblMsg"));
    LanguageWalker::markAsData(m_text);   // the caller's text, already in the user's language
    m_text->setTextFormat(Qt::PlainText);
    m_text->setGeometry(20, 14, width() - 40, height() - 28);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    LanguageWalker::apply(this);
}

QString TfrmPopMsg::text() const
{
    return m_text->text();
}

void TfrmPopMsg::showNow()
{
    if (m_over)
        move(m_over->frameGeometry().center() - rect().center());
    show();
    raise();
    // The window system maps the window asynchronously: let it arrive (briefly: the work waits),
    // then paint at once. Only paint and window events matter here, never the user's input.
    QDeadlineTimer deadline(500);
    QTimer wake;   // waiting for events must not outlast the deadline
    wake.start(50);
    while (!(windowHandle() && windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kestrum::ui
