#include "HelpCommands.h"

#include "AboutDialog.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/PanelContext.h"
#include "core/DebugLog.h"
#include "core/Paths.h"

#include <QDesktopServices>
#include <QFileInfo>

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

namespace {

// Only web pages: the address comes from the build, not from the user, but a typo such as a
// bare word must leave the command out rather than open a file.
QUrl webPage(const char *address)
{
    const QUrl url(QString::fromUtf8(address).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) ? url
                                                                                                                         : QUrl();
}

} // namespace

#ifndef KESTRUM_HOME_PAGE
#define KESTRUM_HOME_PAGE ""
#endif
#ifndef KESTRUM_ISSUES_PAGE
#define KESTRUM_ISSUES_PAGE ""
#endif

QUrl Maker::homePageUrl()
{
    return webPage(KESTRUM_HOME_PAGE);
}

QUrl Maker::issuesPageUrl()
{
    return webPage(KESTRUM_ISSUES_PAGE);
}

QUrl helpPageUrl()
{
    return QUrl::fromLocalFile(Paths::programFile(QStringLiteral("help/index.html")));
}

void registerHelpCommands(PanelContext &context)
{
    context.actions().add({
        {.name = QStringLiteral("cmHelpTopics"), .caption = QStringLiteral("目录及索引"), .hint = QStringLiteral("帮助目录和索引"),
         .shortcut = QKeySequence(Qt::Key_F1), .icon = QStringLiteral("help-contents"), .run = [] { openExternally(helpPageUrl()); },
         .enabled = [] { return QFileInfo::exists(helpPageUrl().toLocalFile()); }},
        {.name = QStringLiteral("cmHelpHome"), .caption = QStringLiteral("Home Page"), .icon = QStringLiteral("go-home"),
         .run = [] { openExternally(Maker::homePageUrl()); }, .visible = [] { return Maker::homePageUrl().isValid(); }},
        {.name = QStringLiteral("cmHelpEmail"), .caption = QStringLiteral("Technical Support"),
         .icon = QStringLiteral("mail-message-new"), .run = [] { openExternally(Maker::issuesPageUrl()); },
         .visible = [] { return Maker::issuesPageUrl().isValid(); }},
        {.name = QStringLiteral("cmHelpAbout"), .caption = QStringLiteral("关于..."), .hint = QStringLiteral("关于..."),
         .icon = QStringLiteral("help-about"), .run = [&context] {
             TfrmAbout about(context.dialogParent());
             Dialogs::exec(about);
         }},
    });
    context.actions().fill(context.menu(QStringLiteral("mnuHelp")),
                        {QStringLiteral("cmHelpTopics"), QString(), QStringLiteral("cmHelpHome"), QStringLiteral("cmHelpEmail"),
                         QString(), QStringLiteral("cmHelpAbout")});
}

} // namespace kestrum::ui
