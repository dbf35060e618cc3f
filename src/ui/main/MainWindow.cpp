#include "MainWindow.h"

namespace kestrum::ui {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kestrum []"));
    resize(1000, 700);
}

} // namespace kestrum::ui
