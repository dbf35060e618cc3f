#include "Global.h"

#include "Error.h"

namespace kestrum {
namespace {
TGlobal *g_instance = nullptr;
}

TGlobal::TGlobal(const QString &settingsFile) : m_settingsFile(settingsFile)
{
    for (int i = 0; i < LabelCount; ++i) {
        labels[i].number = i;
        labels[i].name = QStringLiteral("Label%1").arg(i);
    }
    g_instance = this;
}

TGlobal::~TGlobal()
{
    if (g_instance == this)
        g_instance = nullptr;
}

TGlobal &TGlobal::instance()
{
    if (!g_instance)
        throw Error(QStringLiteral("no settings object"));
    return *g_instance;
}

bool TGlobal::exists() { return g_instance != nullptr; }
void TGlobal::save() const {}
const TLabelEntry &TGlobal::label(int n) const { return labels[(n >= 0 && n < LabelCount) ? n : 0]; }
void TGlobal::setRecentList(const QStringList &list) { m_recent = list.mid(0, RecentCount); }
void TGlobal::setMainWindowHandle(quintptr handle) { m_mainWindowHandle = handle; }
void TGlobal::setDefaultDirId(int folderId) { m_defaultDirId = folderId; }
void TGlobal::setCurrentCabinet(const QString &path) { m_currentCabinet = path; }
void TGlobal::setExtensionLists(QStringList, QStringList, QStringList, QStringList) {}
int TGlobal::formatOfExtension(const QString &) const { return -1; }
int TGlobal::formatOfFileName(const QString &) const { return -1; }
TGlobal::TExtensionResult TGlobal::extensionRule(const QString &, int defaultFormat,
                                                 const QString &defaultExt) const
{
    return {defaultFormat, defaultExt};
}
QString TGlobal::idlePage() const { return QStringLiteral("about:blank"); }
QString TGlobal::sizeText(qint64 bytes) { return QString::number(bytes / 1024.0, 'f', 2) + QLatin1Char('K'); }
QString TGlobal::defaultFileFilter()
{
    return QStringLiteral("Text, HTML Files|*.txt;*.htm;*.html;*.mht;*.sthml|All Files(*.*)|*.*");
}
void TGlobal::read(const QString &) {}

} // namespace kestrum
