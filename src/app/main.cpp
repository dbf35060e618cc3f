// kestrum: the desktop program.
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Notifier.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QMessageBox>

using namespace kestrum;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrum"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRUM_VERSION_TEXT));
    try {
        DebugLog::writeHeader();
    } catch (const Error &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Kestrum"), e.message());
        return 1;
    }
    Notifier::instance();

    int status = 0;
    {
        ui::MainWindow window;
        window.show();
        status = app.exec();
    }
    return status;
}
