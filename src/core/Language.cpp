#include "Language.h"

#include "Helpers.h"
#include "Paths.h"

namespace kestrum {

TLanguage &TLanguage::instance()
{
    static TLanguage table;
    return table;
}

TLanguage::TLanguage() = default;
void TLanguage::create(const QString &) {}
void TLanguage::loadTexts(int, const QString &) {}
QString TLanguage::text(const QString &key) const { return m_texts.value(key); }
QStringList TLanguage::keys() { return {}; }
QString TLanguage::defaultText(const QString &) { return {}; }
QString TLanguage::controlFilePath() { return Paths::programFile(QStringLiteral("Language.ctr")); }
QString TLanguage::userControlFilePath() { return Paths::configDir() + QStringLiteral("Language.ctr"); }
QString TLanguage::defaultLanguageFile() { return QStringLiteral("language\\English.ini"); }
QString TLanguage::defaultDocName(const QDateTime &) const { return {}; }
QString TLanguage::defaultFolderName(const QDate &) const { return {}; }
QString TLanguage::searchFileFilter() const { return {}; }
QString TLanguage::textFileFilter() const { return {}; }

QString lang(const char *key) { return TLanguage::instance().text(QLatin1String(key)); }
QString langArg(const char *key, const QVariantList &args) { return formatText(lang(key), args); }

} // namespace kestrum
