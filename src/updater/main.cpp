// mendle: the cabinet updater. With arguments (or in a build without windows) it runs as a
// command-line tool; otherwise it shows its small "Update Cabinet" window.
#include "CommandLine.h"

#ifdef MENDLE_WINDOW
#include "UpdateCabinetWindow.h"
#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char *argv[])
{
#ifdef MENDLE_WINDOW
    if (argc <= 1) {
        QApplication app(argc, argv);
        kestrum::UpdateCabinetWindow window;
        window.show();
        return app.exec();
    }
#endif
    QCoreApplication app(argc, argv);
    return kestrum::runCommandLine(app.arguments().mid(1));
}
