/*
 * Resolves the program's read-only folder and its writable folders; every non-empty result ends in
 * "/". Overrides from setProgramDir and setHome sit in mutex-guarded globals and win over the
 * environment. When neither is set, programDir uses KESTRUM_PROGRAM_DIR and then ../share/kestrum
 * beside the executable, and home uses KESTRUM_HOME. The config, data, temp and log folders come
 * from home() when it is non-empty, and otherwise from the XDG variables plus a Kestrum/
 * subfolder. Nothing here creates a folder.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace kestrum::Paths {
namespace {

QMutex g_lock;
QString g_programDir;
QString g_home;

// An empty string stays empty rather than becoming "/".
QString withSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before a QCoreApplication exists, the executable is found through the /proc/self/exe link,
    // and absolutePath gives its folder.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString xdg(const char *variable, const QString &fallbackUnderHome)
{
    QString base = qEnvironmentVariable(variable);
    // An unset or relative value falls back; for example, with XDG_CONFIG_HOME unset and home
    // /home/u, this gives "/home/u/.config/Kestrum/".
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
    return withSlash(base) + QStringLiteral("Kestrum/");
}

} // namespace

QString programDir()
{
    QMutexLocker locker(&g_lock);
    if (!g_programDir.isEmpty())
        return g_programDir;
    const QString fromEnv = qEnvironmentVariable("KESTRUM_PROGRAM_DIR");
    // The environment is read again on each call, so no value is cached here.
    if (!fromEnv.isEmpty())
        return withSlash(QDir::cleanPath(fromEnv));
    // For example, an executable in /usr/bin gives "/usr/share/kestrum/".
    return withSlash(QDir::cleanPath(executableDir() + QStringLiteral("/../share/kestrum")));
}

void setProgramDir(const QString &dir)
{
    QMutexLocker locker(&g_lock);
    // A relative dir is made absolute against the current directory at the time of the call.
    g_programDir = dir.isEmpty() ? QString() : withSlash(QDir::cleanPath(QDir(dir).absolutePath()));
}

QString home()
{
    QMutexLocker locker(&g_lock);
    if (!g_home.isEmpty())
        return g_home;
    const QString fromEnv = qEnvironmentVariable("KESTRUM_HOME");
    return fromEnv.isEmpty() ? QString() : withSlash(QDir::cleanPath(QDir(fromEnv).absolutePath()));
}

void setHome(const QString &dir)
{
    QMutexLocker locker(&g_lock);
    g_home = dir.isEmpty() ? QString() : withSlash(QDir::cleanPath(QDir(dir).absolutePath()));
}

QString configDir()
{
    const QString h = home();
    return h.isEmpty() ? xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) : h;
}

QString dataDir()
{
    const QString h = home();
    // For example, with no home and no XDG_DATA_HOME this gives "~/.local/share/Kestrum/data/",
    // and with home "/k/" it gives "/k/data/".
    return h.isEmpty() ? xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("data/")
                       : h + QStringLiteral("data/");
}

QString tempDir()
{
    const QString h = home();
    return h.isEmpty() ? xdg("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("temp/")
                       : h + QStringLiteral("temp/");
}

QString logDir()
{
    const QString h = home();
    // The log sits in the Kestrum folder itself, not in data/; with a home set, debug.txt lands
    // beside Kestrum.ini.
    return h.isEmpty() ? xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) : h;
}

QString settingsFile() { return configDir() + QStringLiteral("Kestrum.ini"); }
QString registryFile() { return configDir() + QStringLiteral("registry.ini"); }
QString debugLogFile() { return logDir() + QStringLiteral("debug.txt"); }
QString historyFile() { return configDir() + QStringLiteral("search.his"); }

QString programFile(const QString &relative)
{
    QString rel = relative;
    // A stored "xml\HtmlParseCmd.xml" becomes "xml/HtmlParseCmd.xml"; leading slashes are stripped
    // next, so "/xml/a" still resolves under programDir rather than producing a doubled slash.
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return programDir() + rel;
}

} // namespace kestrum::Paths
