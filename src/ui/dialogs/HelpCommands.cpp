#include "HelpCommands.h"

#include "AboutDialog.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "core/DebugLog.h"
#include "core/Paths.h"
#include "main/MainWindow.h"

#include <QDesktopServices>

namespace kestrum::ui {

namespace {

// The desktop's handler opens it; when there is none the user sees that nothing opened, and
// the log says why.
void openExternally(const QUrl &url)
{
    if (!QDesktopServices::openUrl(url))
        DebugLog::writeLineNoThrow(QStringLiteral("No program opened %1").arg(url.toString()));
}

} // namespace

QUrl Maker::homePageUrl()
{
    return QUrl(QString::fromLatin1(HomePage));
}

QUrl Maker::supportMailUrl()
{
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(SupportEmail));
}

QUrl helpPageUrl()
{
    return QUrl::fromLocalFile(Paths::programFile(QStringLiteral("help/index.html")));
}

void registerHelpCommands(MainWindow &main)
{
    main.actions().add({
        {.name = QStringLiteral("cmHelpTopics"), .caption = QStringLiteral("目录及索引"), .hint = QStringLiteral("帮助目录和索引"),
         .shortcut = QKeySequence(Qt::Key_F1), .icon = QStringLiteral("help-contents"), .run = [] { openExternally(helpPageUrl()); }},
        {.name = QStringLiteral("cmHelpHome"), .caption = QStringLiteral("Home Page"), .icon = QStringLiteral("go-home"),
         .run = [] { openExternally(Maker::homePageUrl()); }},
        {.name = QStringLiteral("cmHelpEmail"), .caption = QStringLiteral("Technical Support"),
         .icon = QStringLiteral("mail-message-new"), .run = [] { openExternally(Maker::supportMailUrl()); }},
        {.name = QStringLiteral("cmHelpAbout"), .caption = QStringLiteral("关于..."), .hint = QStringLiteral("关于..."),
         .icon = QStringLiteral("help-about"), .run = [&main] {
             TfrmAbout about(&main);
             Dialogs::exec(about);
         }},
    });
    main.actions().fill(main.menu(QStringLiteral("mnuHelp")),
                        {QStringLiteral("cmHelpTopics"), QString(), QStringLiteral("cmHelpHome"), QStringLiteral("cmHelpEmail"),
                         QString(), QStringLiteral("cmHelpAbout")});
}

} // namespace kestrum::ui
