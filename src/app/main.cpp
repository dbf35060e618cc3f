// kestrum: the desktop program. A second start hands its request to the running instance and
// ends before anything is read or written. Otherwise start-up and shutdown follow one order: the
// debug log, the language table and the settings exist before any window; the data module comes
// before the main window; at the end the windows go first, then the data module, then the
// settings are written.
#include "InstanceChannel.h"
#include "LinkHandOver.h"
#include "capture/SnapshotSpool.h"
#include "core/Allocator.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "core/LinkQueue.h"
#include "core/Notifier.h"
#include "core/Paths.h"
#include "store/dmData.h"
#include "ui/autodown/AutoDownConfigDialog.h"
#include "ui/capture/CaptureWindows.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Icons.h"
#include "ui/exchange/ExchangeCommands.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SideWindows.h"
#include "ui/main/SplashWindow.h"
#include "ui/options/OptionsDialog.h"
#include "ui/search/SearchWindows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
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

StartRequest parseArguments(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrum, a web page collector"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("send"), QStringLiteral("Hand ADDRESS (and TITLE) to the running Kestrum, starting one when none runs, and return at once.")});
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("An address to capture."), QStringLiteral("[ADDRESS"));
    parser.addPositionalArgument(QStringLiteral("title"), QStringLiteral("Its title."), QStringLiteral("[TITLE]]"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    return {args.value(0), args.value(1)};
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrum"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUM_VERSION_TEXT));
}

// "--send" before any "--": the start only hands a link over and needs no display.
bool onlySends(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--") == 0)
            return false;
        if (qstrcmp(argv[i], "--send") == 0)
            return true;
    }
    return false;
}

bool queueLink(const StartRequest &request)
{
    QString error;
    if (LinkQueue::append({{request.url.trimmed(), request.title}}, &error))
        return true;
    std::fprintf(stderr, "kestrum: %s\n", qPrintable(error));
    return false;
}

// kestrum --send ADDRESS [TITLE]: the running Kestrum gets the link, or a new one is started
// with it; either way this start ends at once, so scripts and browsers are not held up.
int sendLink(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    nameApplication();
    const StartRequest request = parseArguments(app);
    if (request.url.trimmed().isEmpty()) {
        std::fputs("kestrum: --send needs an ADDRESS\n", stderr);
        return 2;
    }
    InstanceChannel channel(Paths::settingsFile());
    switch (channel.handOverLink(request.url, request.title, QCoreApplication::applicationFilePath())) {
    case InstanceChannel::Delivery::Delivered:
    case InstanceChannel::Delivery::Started:
        return 0;
    case InstanceChannel::Delivery::NotStarted:
        std::fputs("kestrum: Kestrum is not running and could not be started\n", stderr);
        return 1;
    default:
        // Busy or stopped: the link waits in the queue, which the window takes when it can.
        if (queueLink(request)) {
            std::fputs("kestrum: the running Kestrum does not answer; the link waits in its queue\n", stderr);
            return 0;
        }
        std::fputs("kestrum: the running Kestrum did not take the link\n", stderr);
        return 1;
    }
}

// A start for the user folder of a Kestrum that holds the socket but does not answer (busy,
// stopped): a second window would work on the same cabinet behind the first one's back, so
// this start only keeps its link in the queue and says so.
int notAnswering(const StartRequest &request)
{
    const bool queued = !request.url.isEmpty() && queueLink(request);
    TLanguage::instance().create();
    TGlobal settings;
    TLanguageApply::chooseLanguageFile();
    QString text = TLanguageApply::componentText("frmMain", "MsgNotAnswering",
                                                 QStringLiteral("Kestrum 已经在运行，但没有响应，所以不再打开第二个窗口。"));
    if (queued) {
        text += QLatin1Char('\n')
            + TLanguageApply::componentText("frmMain", "MsgLinkQueued", QStringLiteral("链接在队列中等候，Kestrum 可以处理时会取走它："))
            + QLatin1Char(' ') + request.url.left(200);
    }
    std::fputs("kestrum: the running Kestrum does not answer\n", stderr);
    ui::Dialogs::warning(nullptr, QStringLiteral("Kestrum"), text);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    tuneAllocator();
    if (onlySends(argc, argv))
        return sendLink(argc, argv);
    QApplication app(argc, argv);
    nameApplication();
    QApplication::setDesktopFileName(QStringLiteral("kestrum"));
    const StartRequest request = parseArguments(app);

    InstanceChannel channel(Paths::settingsFile());
    const QJsonObject message = request.url.isEmpty() ? InstanceChannel::raiseMessage()
                                                      : InstanceChannel::linkMessage(request.url, request.title);
    if (channel.sendToRunning(message))
        return 0;
    if (!channel.listen()) {
        // Two starts at the same moment: the one that loses the socket hands over to the winner.
        switch (channel.deliver(message)) {
        case InstanceChannel::Delivery::Delivered:
            return 0;
        case InstanceChannel::Delivery::NoInstance:
            break;   // nobody listens, and the socket cannot be made: the cabinet's lock still guards
        default:
            return notAnswering(request);
        }
    }

    try {
        DebugLog::writeHeader();
    } catch (const Error &e) {
        ui::Dialogs::critical(nullptr, QStringLiteral("Kestrum"), e.message());
        return 1;
    }
    // Snapshots from the browser that a Kestrum or host which ended left behind. Only entries
    // older than a host takes to write one go, so a snapshot on its way now is kept.
    if (const int swept = spool::sweep())
        DebugLog::writeLineNoThrow(QStringLiteral("Removed %1 unfinished snapshots from the browser.").arg(swept));
    Notifier::instance();
    TLanguage::instance().create();
    auto settings = std::make_unique<TGlobal>();
    TLanguageApply::chooseLanguageFile();
    ui::Icons::setUpTheme();

    int status = 0;
    {
        auto data = std::make_unique<TdmData>();
        // Cabinets written by other programs get their full-text index while the window is used.
        data->setIndexInBackground(true);
        // One window per cabinet, whichever user folder the other one runs for.
        data->setHoldCabinets(true);
        {
            ui::MainWindow window(data.get());
            // The windows beside the main window, each area wiring its own commands.
            ui::installCaptureWindows(window);
            ui::installSearchWindows(window);
            ui::installExchangeWindows(window.context());
            ui::installOptionsDialog(window.context());
            ui::installAutoDownSettings(window.context());
            routeToWindow(channel, window);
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
