/*
 * Shows a small frameless, always-on-top window that takes link drops and shows how many tasks of
 * the list are unfinished. The count comes from updateCount, which is called by every task's
 * stateChanged and by the list's add and remove signals. A nonzero count starts an animation that
 * runs back and forth through six frames; drawn frames stand in for missing picture files. The
 * window's position is read from the settings file at construction and written back when it is
 * destroyed. Drops and the context menu hand their work to the shared capture helpers and the
 * context's action table.
 */
#include "DropWindow.h"

#include "LinkDrops.h"
#include "capture/DownloadTask.h"
#include "capture/TaskList.h"
#include "common/ActionTable.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Paths.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace kestrum::ui {

namespace {

const QString kSection = QStringLiteral("Suspend");
constexpr int kSide = 40;
constexpr int kFrames = 6;

QString settingsPath()
{
    // Falls back to Paths::settingsFile when no TGlobal exists, so the position can still be read
    // and saved without it.
    return TGlobal::exists() ? TGlobal::instance().settingsFile() : Paths::settingsFile();
}

// Drawn when a picture of the installation is missing: the window still takes drops.
QPixmap fallbackFrame(int index, qreal ratio)
{
    QPixmap p(QSize(kSide, kSide) * ratio);
    p.setDevicePixelRatio(ratio);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(QRectF(1, 1, kSide - 2, kSide - 2));
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    // The arrow's top moves down two pixels per frame: index 0 starts at y 8 and index 5 at y 18,
    // and the tip lies 16 below that, inside the 40-pixel side.
    const qreal y = 8 + index * 2;
    painter.drawPolygon(QPolygonF({QPointF(16, y), QPointF(24, y), QPointF(24, y + 7), QPointF(29, y + 7), QPointF(20, y + 16),
                                   QPointF(11, y + 7), QPointF(16, y + 7)}));
    return p;
}

} // namespace

DropWindow::DropWindow(PanelContext &context, TTaskList &list)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_context(context)
    , m_list(list)
    , m_countLabel(new QLabel(QStringLiteral("0"), this))
    , m_animation(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSuspend"));
    setWindowTitle(QStringLiteral("Kestrum"));
    setAccessibleName(QStringLiteral("显示悬浮窗"));
    setAttribute(Qt::WA_TranslucentBackground);
    // 200 of 255, so the window is about 0.78 opaque.
    setWindowOpacity(200.0 / 255.0);
    setFixedSize(kSide, kSide);
    setAcceptDrops(true);

    // The count sits in the lower right corner; clicks go through it to the window.
    m_countLabel->setObjectName(QStringLiteral("txtCount"));
    LanguageWalker::markAsData(m_countLabel);
    m_countLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    m_countLabel->setGeometry(0, 0, kSide - 2, kSide);
    QFont font = m_countLabel->font();
    font.setPixelSize(12);
    font.setBold(true);
    m_countLabel->setFont(font);
    // Drawn on the window's own picture, not on the desktop's colours.
    QPalette pal = m_countLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_countLabel->setPalette(pal);
    setToolTip(QStringLiteral("没有完成的任务"));

    loadFrames();
    m_animation->setObjectName(QStringLiteral("tmAnimate"));
    m_animation->setInterval(100);
    connect(m_animation, &QTimer::timeout, this, &DropWindow::nextFrame);

    // Tasks added later get their stateChanged connection here, while the loop below connects the
    // tasks already in the list, so each task is connected once.
    connect(&list, &TTaskList::taskAdded, this, [this](TDownloadTask *t) {
        connect(t, &TDownloadTask::stateChanged, this, &DropWindow::updateCount);
        updateCount();
    });
    connect(&list, &TTaskList::taskRemoved, this, &DropWindow::updateCount);
    for (TDownloadTask *t : list.tasks())
        connect(t, &TDownloadTask::stateChanged, this, &DropWindow::updateCount);

    const IniFile ini = IniFile::load(settingsPath());
    // Without a stored position, the window opens at 521, 53.
    move(ini.intValue(kSection, QStringLiteral("Left"), 521), ini.intValue(kSection, QStringLiteral("Top"), 53));
    LanguageWalker::apply(this);
    updateCount();
}

DropWindow::~DropWindow()
{
    savePosition();
}

void DropWindow::loadFrames()
{
    const qreal ratio = devicePixelRatioF();
    // Files are numbered 1 to 6, while the frames and the fallback indices run 0 to 5.
    for (int i = 1; i <= kFrames; ++i) {
        // QIcon picks the "@2x" file beside the named one for a high-density screen.
        const QString file = QDir(Paths::programDir()).filePath(QStringLiteral("pic/%1.png").arg(i));
        QPixmap frame;
        if (QFile::exists(file))
            frame = QIcon(file).pixmap(QSize(kSide, kSide), ratio);
        // A missing or unreadable file leaves a null pixmap and the drawn frame takes its place,
        // so the list always holds kFrames pictures.
        m_frames << (frame.isNull() ? fallbackFrame(i - 1, ratio) : frame);
    }
}

void DropWindow::savePosition() const
{
    const QString path = settingsPath();
    // The file is loaded before writing so that the other sections of the settings survive the
    // save.
    IniFile ini = IniFile::load(path);
    ini.setInt(kSection, QStringLiteral("Left"), x());
    ini.setInt(kSection, QStringLiteral("Top"), y());
    ini.save(path);
}

bool DropWindow::animating() const
{
    return m_animation->isActive();
}

void DropWindow::updateCount()
{
    m_count = m_list.unfinishedCount();
    m_countLabel->setText(QString::number(m_count));
    // With unfinished tasks, the label's tip shows the count; otherwise it repeats the window's
    // own tip.
    m_countLabel->setToolTip(m_count ? QString::number(m_count) : toolTip());
    // The animation starts with the first unfinished task and stops at zero, where the frame and
    // direction reset so the next run starts from the first picture.
    if (m_count > 0 && !m_animation->isActive()) {
        m_animation->start(100);
    } else if (m_count == 0 && m_animation->isActive()) {
        m_animation->stop();
        m_frame = 0;
        m_forward = true;
    }
    update();
}

void DropWindow::nextFrame()
{
    // Frames run 0, 1, …, 5, 4, …, 0 and up again: the direction flips at either end before the
    // step is taken.
    if (m_frame == 0)
        m_forward = true;
    else if (m_frame == kFrames - 1)
        m_forward = false;
    // A pause at the first frame, then a quick run through the others.
    m_animation->setInterval(m_frame == 0 ? 1000 : 100);
    m_frame += m_forward ? 1 : -1;
    update();
}

void DropWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode writes transparency over the whole window instead of blending onto it;
    // SourceOver then draws the frame normally.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // QList::value gives an empty pixmap for an index out of range, so nothing is drawn then.
    painter.drawPixmap(0, 0, m_frames.value(m_frame));
}

void DropWindow::mousePressEvent(QMouseEvent *event)
{
    // The window has no frame, so a left press hands the move to the window system; the destructor
    // saves the new place.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void DropWindow::mouseDoubleClickEvent(QMouseEvent *)
{
    m_context.actions().trigger(QStringLiteral("cmViewMainForm"));
}

void DropWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmSuspend"));
    m_context.actions().fill(&menu, {QStringLiteral("cmViewMainForm"), QStringLiteral("cmViewSuspent"), QStringLiteral("cmViewTasks"),
                                  QString(), QStringLiteral("cmToolOptions"), QStringLiteral("cmHelpAbout"), QStringLiteral("cmExit")});
    menu.exec(event->globalPos());
}

void DropWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags offering links are accepted; others stay ignored, so no drop is allowed.
    if (offersLinks(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void DropWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (offersLinks(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void DropWindow::dropEvent(QDropEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The drop is handed to captureDroppedLinksLater, while dropLinks below calls
    // captureDroppedLinks directly and returns its result; both pass 0 and this window.
    captureDroppedLinksLater(m_context, event->mimeData(), 0, this);
}

int DropWindow::dropLinks(const QMimeData *mime)
{
    return captureDroppedLinks(m_context, mime, 0, this);
}

} // namespace kestrum::ui
