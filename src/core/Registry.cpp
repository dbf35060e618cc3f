/*
 * Maps RegistryKey reads and writes onto sections of registry.ini. Each read loads the whole file
 * under the process mutex and looks up one value. Each write goes through updateRegistry, which
 * takes the mutex and then a lock file beside the registry, reloads the file, applies one change
 * and saves it. A value another process wrote in the meantime is therefore carried into the save.
 */
#include "Registry.h"

#include "IniFile.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>

namespace kestrum {
namespace {

QMutex g_registryLock;   // one writer per process; the lock file covers other processes

template <typename Fn>
void updateRegistry(Fn &&change)
{
    QMutexLocker locker(&g_registryLock);
    const QString path = Paths::registryFile();
    // The folder must exist before the lock file can be created in it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock older than ten seconds counts as stale and is taken over, so a holder that died does
    // not block writers.
    lock.setStaleLockTime(10000);
    lock.lock();
    IniFile ini = IniFile::load(path);
    change(ini);
    ini.save(path);
}

IniFile readRegistry()
{
    QMutexLocker locker(&g_registryLock);
    return IniFile::load(Paths::registryFile());
}

} // namespace

RegistryKey::RegistryKey(Root root)
    : RegistryKey(root, QStringLiteral("Software\\Brannoch\\Kestrum"))
{
}

RegistryKey::RegistryKey(Root root, const QString &keyPath)
{
    // For example, CurrentUser with the default key gives the section
    // "HKEY_CURRENT_USER\Software\Brannoch\Kestrum".
    m_section = (root == CurrentUser ? QStringLiteral("HKEY_CURRENT_USER\\")
                                     : QStringLiteral("HKEY_LOCAL_MACHINE\\"))
        + keyPath;
}

bool RegistryKey::hasValue(const QString &name) const
{
    return readRegistry().contains(m_section, name);
}

QString RegistryKey::textOr(const QString &name, const QString &fallback) const
{
    return readRegistry().value(m_section, name, fallback);
}

int RegistryKey::integerOr(const QString &name, int fallback) const
{
    return readRegistry().intValue(m_section, name, fallback);
}

void RegistryKey::setText(const QString &name, const QString &value)
{
    updateRegistry([&](IniFile &ini) { ini.setValue(m_section, name, value); });
}

void RegistryKey::setInteger(const QString &name, int value)
{
    updateRegistry([&](IniFile &ini) { ini.setInt(m_section, name, value); });
}

void RegistryKey::remove(const QString &name)
{
    updateRegistry([&](IniFile &ini) { ini.removeKey(m_section, name); });
}

} // namespace kestrum
