#pragma once
// The splash window (frmSplash): shown at start-up when UseSplash is on, on top and centred, for
// four seconds or until clicked; the windows it hid come up when it closes.

#include <QList>
#include <QPointer>
#include <QSplashScreen>

namespace kestrum::ui {

class SplashWindow : public QSplashScreen
{
    Q_OBJECT
public:
    // Hides WINDOWS now and shows them again when the splash closes.
    explicit SplashWindow(const QList<QWidget *> &windows, int milliseconds = 4000);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QList<QPointer<QWidget>> m_windows;
};

} // namespace kestrum::ui
