#include "main/IndexProgress.h"

#include "common/WindowText.h"
#include "store/dmData.h"
#include "store/fulltext/FullTextIndex.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

namespace kestrum::ui {

IndexProgress::IndexProgress(TdmData &data, QWidget *parent)
    : QWidget(parent), m_data(data), m_bar(new QProgressBar), m_button(new QToolButton), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("pnlIndexing"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_bar->setObjectName(QStringLiteral("pbIndexing"));
    m_bar->setTextVisible(true);
    m_button->setObjectName(QStringLiteral("btnIndexing"));
    m_button->setAutoRaise(true);
    layout->addWidget(m_bar);
    layout->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, this, &IndexProgress::toggle);
    connect(m_timer, &QTimer::timeout, this, &IndexProgress::refresh);
    m_timer->start(500);
    setVisible(false);
}

void IndexProgress::refresh()
{
    const TIndexBuilder &builder = m_data.indexBuilder();
    if (builder.isRunning()) {
        if (m_state != State::Hidden || builder.total() >= m_visibleFrom)
            enter(State::Running);
        if (m_state == State::Running && builder.total() > 0) {
            // A build started again (taken up by the user, or after a compaction paused it) has
            // fewer rows to go by as many as the one before it indexed: the bar counts on.
            if (m_lastTotal > 0 && builder.total() != m_lastTotal)
                m_resumedAt += std::max<qint64>(0, m_lastTotal - builder.total());
            m_lastTotal = builder.total();
            m_bar->setMaximum(int(std::min<qint64>(m_resumedAt + builder.total(), INT_MAX)));
            m_bar->setValue(int(std::min<qint64>(m_resumedAt + builder.done(), INT_MAX)));
        }
        return;
    }
    if (!m_data.isOpen()) {
        reset();
        return;
    }
    // A build that ended by itself leaves nothing queued; one that was stopped or failed waits
    // for the user to take it up again.
    if (m_state == State::Running) {
        const bool finished = builder.error().isEmpty() && FullTextIndex::pendingCount(m_data.connection(), 1) == 0;
        enter(finished ? State::Hidden : State::Stopped);
    }
}

void IndexProgress::reset()
{
    enter(State::Hidden);
}

void IndexProgress::toggle()
{
    TIndexBuilder &builder = m_data.indexBuilder();
    if (m_state == State::Running) {
        // The worker ends after the batch it is writing; the window does not wait for it.
        builder.requestStop();
    } else if (m_state == State::Stopped && m_data.isOpen()) {
        builder.start(m_data.connection());
        enter(State::Running);
    }
    refresh();
}

void IndexProgress::enter(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    setVisible(state != State::Hidden);
    if (state == State::Hidden) {
        m_resumedAt = 0;
        m_lastTotal = 0;
        return;
    }
    const bool running = state == State::Running;
    m_bar->setFormat(windowText(
        "frmMain", running ? "IndexingBar" : "IndexingStopped",
        running ? QStringLiteral("正在建立全文索引 %p%") : QStringLiteral("全文索引已暂停 %p%")));
    const QString action = windowText("frmMain", running ? "IndexingStop" : "IndexingResume",
                                                         running ? QStringLiteral("停止") : QStringLiteral("继续"));
    m_button->setText(action);
    m_button->setAccessibleName(action);
    m_bar->setAccessibleName(m_bar->format());
    // Wide enough for the whole text at 100 %, in whatever language and font.
    const QFontMetrics metrics = m_bar->fontMetrics();
    m_bar->setFixedWidth(metrics.horizontalAdvance(QString(m_bar->format()).replace(QStringLiteral("%p"), QStringLiteral("100")))
                         + metrics.averageCharWidth() * 6);
    const QString error = m_data.indexBuilder().error();
    m_button->setToolTip(error.isEmpty() ? action : error);
}

} // namespace kestrum::ui
