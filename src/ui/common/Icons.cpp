/*
 * Looks up the program's icons in the current icon theme, using a picture from the program
 * folder's pic subfolder as the theme's fallback. setUpTheme picks a Breeze theme when the desktop
 * names none, so it should run before the other lookups that search the theme. The application
 * icon falls back to a generic theme icon, and the tray icon falls back to the application icon.
 */
#include "Icons.h"

#include "core/Paths.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

namespace kestrum::ui::Icons {

namespace {

QIcon fromProgramFolder(const QString &name)
{
    // SVG is tried before PNG, so with both pic/NAME.svg and pic/NAME.png present the SVG wins;
    // with neither, a null icon comes back and the caller decides the fallback.
    for (const char *ext : {".svg", ".png"}) {
        const QString path = Paths::programDir() + QStringLiteral("pic/") + name + QLatin1String(ext);
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return {};
}

} // namespace

void setUpTheme()
{
    // Lightness runs from 0 to 255, so a window colour below the midpoint counts as dark; a
    // lightness of 40, for example, picks breeze-dark.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const QString breeze = dark ? QStringLiteral("breeze-dark") : QStringLiteral("breeze");
    QIcon::setFallbackThemeName(breeze);
    // Only an empty theme name or the bare hicolor theme is replaced; a theme the desktop chose is
    // kept, with Breeze serving only as its fallback.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(breeze);
}

QIcon application()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("kestrum"), fromProgramFolder(QStringLiteral("kestrum")));
    // When neither the theme nor the folder has the picture, the icon is null and a generic theme
    // icon stands in.
    return icon.isNull() ? QIcon::fromTheme(QStringLiteral("applications-internet")) : icon;
}

QIcon tray()
{
    const QIcon icon = QIcon::fromTheme(QStringLiteral("kestrum-tray-symbolic"), fromProgramFolder(QStringLiteral("tray")));
    return icon.isNull() ? application() : icon;
}

QIcon named(const QString &name)
{
    return QIcon::fromTheme(name, fromProgramFolder(name));
}

} // namespace kestrum::ui::Icons
