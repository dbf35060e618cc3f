#include "LanguageApply.h"

#include "Language.h"

namespace kestrum {

const TComponentTexts *TWindowTexts::component(const QString &name) const
{
    for (auto it = components.cbegin(); it != components.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return &it.value();
    return nullptr;
}

bool TLanguageApply::chooseLanguageFile(const QString &) { return false; }
bool TLanguageApply::chooseLanguageFile() { return chooseLanguageFile(TLanguage::controlFilePath()); }
QString TLanguageApply::chosenFile() { return {}; }
void TLanguageApply::setChosenFile(const QString &) {}
TWindowTexts TLanguageApply::windowTexts(const QString &) { return {}; }
TWindowTexts TLanguageApply::windowTextsFromFile(const QString &, const QString &) { return {}; }
int TLanguageApply::systemLocaleId() { return 1033; }

} // namespace kestrum
