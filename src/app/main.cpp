// kestrum: the desktop program. A second start hands its request to the running instance and
// ends before anything is read or written. Otherwise start-up and shutdown follow one order: the
// debug log, the language table and the settings exist before any window; the data module comes
// before the main window; at the end the windows go first, then the data module, then the
// settings are written.
#include "InstanceChannel.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "core/Notifier.h"
#include "core/Paths.h"
#include "store/dmData.h"
#include "ui/capture/CaptureWindows.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Icons.h"
#include "ui/exchange/ExchangeCommands.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SplashWindow.h"
#include "ui/options/OptionsDialog.h"
#include "ui/search/SearchWindows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace kestrum;

namespace {

struct StartRequest
{
    QString url;
    QString title;
};

StartRequest parseArguments(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrum, a web page collector"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("send"), QStringLiteral("Hand ADDRESS (and TITLE) to the running Kestrum to capture.")});
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("An address to capture."), QStringLiteral("[ADDRESS"));
    parser.addPositionalArgument(QStringLiteral("title"), QStringLiteral("Its title."), QStringLiteral("[TITLE]]"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    return {args.value(0), args.value(1)};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrum"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRUM_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("kestrum"));
    const StartRequest request = parseArguments(app);

    InstanceChannel channel(Paths::settingsFile());
    const QJsonObject message = request.url.isEmpty() ? InstanceChannel::raiseMessage()
                                                      : InstanceChannel::linkMessage(request.url, request.title);
    if (channel.sendToRunning(message))
        return 0;
    channel.listen();

    try {
        DebugLog::writeHeader();
    } catch (const Error &e) {
        ui::Dialogs::critical(nullptr, QStringLiteral("Kestrum"), e.message());
        return 1;
    }
    Notifier::instance();
    TLanguage::instance().create();
    auto settings = std::make_unique<TGlobal>();
    TLanguageApply::chooseLanguageFile();
    ui::Icons::setUpTheme();

    int status = 0;
    {
        auto data = std::make_unique<TdmData>();
        {
            ui::MainWindow window(data.get());
            // The windows beside the main window, each area wiring its own commands.
            ui::installCaptureWindows(window);
            ui::installSearchWindows(window);
            ui::installExchangeWindows(window);
            ui::installOptionsDialog(window);
            QObject::connect(&channel, &InstanceChannel::received, &window, [&window](const QJsonObject &m) {
                if (m.value(QStringLiteral("type")).toString() == QLatin1String("link"))
                    window.receiveLink(m.value(QStringLiteral("url")).toString(), m.value(QStringLiteral("title")).toString());
                window.restoreFromTray();
            });
            if (!data->creationError().isEmpty())
                ui::Dialogs::critical(&window, window.windowCaption(), data->creationError());
            window.prepare();
            window.show();
            if (settings->useSplash)
                (new ui::SplashWindow({&window}))->show();
            if (!request.url.isEmpty())
                window.receiveLink(request.url, request.title);
            // Start-up timing for the benchmark: "ready" once the first event-loop pass after the
            // window was shown and its first folder listed.
            if (qEnvironmentVariableIsSet("KESTRUM_REPORT_READY")) {
                QTimer::singleShot(0, &window, [] {
                    std::fputs("ready\n", stdout);
                    std::fflush(stdout);
                    if (qEnvironmentVariable("KESTRUM_REPORT_READY") == QLatin1String("exit"))
                        QApplication::quit();
                });
            }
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
