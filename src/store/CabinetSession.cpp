#include "CabinetSession.h"

#include "FolderFunctions.h"
#include "FolderTree.h"
#include "TreeCache.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "dmData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrum {

namespace {

QString templatePath()
{
    return Paths::programFile(QStringLiteral("template.tcb"));
}

} // namespace

TCabinetSession::TCabinetSession(TdmData &data, TFolderTree &tree) : m_data(data), m_tree(tree) {}

void TCabinetSession::closeCurrentCabinet()
{
    // A cabinet opened read-only keeps the marker and cache it was found with.
    if (m_data.isOpen() && !m_data.readOnly()) {
        try {
            saveTreeCache(m_data.connection(), m_tree);
        } catch (const Error &e) {
            // The cabinet still closes; its marker stays "false", so the next open rebuilds
            // the tree from the folder table.
            DebugLog::writeLineNoThrow(e.message());
        }
    }
    m_tree.clear();
    m_data.closeCabinet();
}

void TCabinetSession::copyTemplate(const QString &path)
{
    const QString source = templatePath();
    if (!QFileInfo(source).isFile())
        throw Error(lang("ErrMsg_1"));
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        throw Error(QStringLiteral("Cannot create the folder %1").arg(target.absolutePath()));
    // Copy beside the target and rename over it, so a failed copy never leaves half a cabinet.
    const QString partial = target.absoluteFilePath() + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(source, partial))
        throw Error(QStringLiteral("Cannot write %1").arg(path));
    QFile(partial).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ReadOther);
    // A write-ahead log left by the replaced cabinet would be replayed into the new one.
    QFile::remove(target.absoluteFilePath() + QStringLiteral("-wal"));
    QFile::remove(target.absoluteFilePath() + QStringLiteral("-shm"));
    QFile::remove(target.absoluteFilePath());
    if (!QFile::rename(partial, target.absoluteFilePath())) {
        QFile::remove(partial);
        throw Error(QStringLiteral("Cannot write %1").arg(path));
    }
}

void TCabinetSession::createCabinetFile(const QString &path)
{
    if (!QFileInfo(templatePath()).isFile())
        throw Error(lang("ErrMsg_1"));
    if (m_data.isOpen()) {
        // Only disconnected: the recent list changes when a cabinet is closed by the user.
        m_data.closeConnection();
        if (TGlobal::exists() && TGlobal::instance().openCabinet() == &m_data)
            TGlobal::instance().setOpenCabinet(nullptr);
    }
    copyTemplate(path);
}

bool TCabinetSession::openCabinetFile(const QString &path, bool makeCurrent)
{
    m_data.openCabinet(path, makeCurrent);
    if (m_data.readOnly()) {
        // Nothing may be written, not even the marker that trusts the cached tree.
        fillTree(m_tree, m_data.connection(), false);
        return false;
    }
    return restoreTree(m_data.connection(), m_tree);
}

QString TCabinetSession::caption(const QString &path)
{
    return lang("AppTitle") + QStringLiteral(" [") + path + QLatin1Char(']');
}

QString TCabinetSession::ensureCurrentCabinet()
{
    TGlobal &global = TGlobal::instance();
    if (!global.currentCabinet().isEmpty())
        return global.currentCabinet();
    const QString path = Paths::dataDir() + QStringLiteral("default.cbt");
    QDir().mkpath(Paths::dataDir());
    if (!QFileInfo::exists(path)) {
        try {
            copyTemplate(path);
        } catch (const Error &e) {
            DebugLog::writeLineNoThrow(e.message());
        }
    }
    global.setCurrentCabinet(path);
    RegistryKey().setText(QStringLiteral("Current Cabinet"), path);
    return path;
}

} // namespace kestrum
