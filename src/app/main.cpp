// kestrum: the desktop program. Start-up and shutdown follow one order: the debug log, the
// language table and the settings exist before any window; the data module comes before the
// main window; at the end the windows go first, then the data module, then the settings are
// written.
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "core/Notifier.h"
#include "store/dmData.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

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
    TLanguage::instance().create();
    auto settings = std::make_unique<TGlobal>();

    int status = 0;
    {
        auto data = std::make_unique<TdmData>();
        {
            ui::MainWindow window(data.get());
            TLanguageApply::chooseLanguageFile();
            if (!data->creationError().isEmpty())
                QMessageBox::critical(&window, window.windowTitle(), data->creationError());
            window.prepare();
            window.show();
            status = QApplication::exec();
        }
    }
    try {
        settings->save();
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
        status = status ? status : 1;
    }
    return status;
}
