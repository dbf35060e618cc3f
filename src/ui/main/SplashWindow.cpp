/*
 * Builds a splash screen from a picture file in the program folder, or, when that file is missing
 * or unreadable, from a picture drawn from the application icon and a title text. The constructor
 * hides the given windows and keeps guarded pointers to them. A single-shot timer or a mouse press
 * closes the splash, and closeEvent shows again those windows that still exist. The splash deletes
 * itself on close, and the timer, bound to it as context, cannot fire after that.
 */
#include "SplashWindow.h"

#include "common/Icons.h"
#include "core/Language.h"
#include "core/Paths.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTimer>

namespace kestrum::ui {

namespace {

// The picture from the program folder, or one drawn from the application icon and title.
QPixmap splashPicture(qreal ratio)
{
    const QString file = Paths::programDir() + QStringLiteral("pic/splash.png");
    if (QFileInfo::exists(file)) {
        QPixmap picture(file);
        if (!picture.isNull())
            return picture;
    }
    // The fallback is 338×220 logical pixels; the backing pixmap is scaled by RATIO (676×440 at
    // 2.0) and tagged with that ratio, so it draws at the logical size.
    QPixmap picture(QSize(338, 220) * ratio);
    picture.setDevicePixelRatio(ratio);
    const QPalette palette = QGuiApplication::palette();
    picture.fill(palette.color(QPalette::Window));
    QPainter p(&picture);
    p.drawPixmap(QRect(24, 60, 96, 96), Icons::application().pixmap(QSize(96, 96), ratio));
    QFont font = p.font();
    font.setPointSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(palette.color(QPalette::WindowText));
    p.drawText(QRect(136, 60, 190, 96), Qt::AlignVCenter | Qt::AlignLeft, lang("Str_53"));
    p.setPen(palette.color(QPalette::Mid));
    // With a one-pixel pen drawRect covers one pixel more than its width and height, so 337×219
    // traces the outer edge of the 338×220 picture.
    p.drawRect(QRect(0, 0, 337, 219));
    return picture;
}

} // namespace

SplashWindow::SplashWindow(const QList<QWidget *> &windows, int milliseconds)
    : QSplashScreen(splashPicture(qApp->devicePixelRatio()), Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Null entries are skipped; the others are hidden at once and held as QPointer, so a window
    // deleted before the splash closes reads as null in closeEvent and is passed over.
    for (QWidget *w : windows) {
        if (w) {
            w->hide();
            m_windows.append(w);
        }
    }
    QTimer::singleShot(milliseconds, this, &QWidget::close);
}

void SplashWindow::mousePressEvent(QMouseEvent *)
{
    close();
}

void SplashWindow::closeEvent(QCloseEvent *event)
{
    for (const QPointer<QWidget> &w : std::as_const(m_windows)) {
        if (w)
            w->show();
    }
    m_windows.clear();
    QSplashScreen::closeEvent(event);
}

} // namespace kestrum::ui
