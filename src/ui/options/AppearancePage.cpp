/*
 * Fills two single-selection lists: one with the skins of a section of skin.ini, one with the
 * numbered languages of the language control file. Each item carries its skin path or language
 * number in kFileRole, and the entries matching the current settings start selected. The two
 * selected-value getters read that role back for the options dialog. The static helpers read the
 * current language, or apply a skin's style sheet or a language to the whole program.
 */
#include "AppearancePage.h"

#include "common/LanguageWalker.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "core/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// One role serves both lists: a QString path in m_skins, an int language number in m_languages.
constexpr int kFileRole = Qt::UserRole + 1;

// A skin file named in "skin.ini" relative to the program folder, as an absolute path.
QString skinPath(const QString &named)
{
    // Example: "skins\blue.qss" becomes "skins/blue.qss" and, not being absolute, is resolved by
    // Paths::programFile; an absolute entry is kept as it is.
    const QString file = QDir::fromNativeSeparators(named.trimmed());
    return QFileInfo(file).isAbsolute() ? file : Paths::programFile(file);
}

QListWidget *namedList(const QString &name, QLabel *caption)
{
    auto *list = new QListWidget;
    list->setObjectName(name);
    LanguageWalker::markAsData(list);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The caption is the list's buddy and gives its accessible name, so keyboard and screen-reader
    // users reach the list through its label.
    caption->setBuddy(list);
    list->setAccessibleName(caption->text());
    return list;
}

} // namespace

AppearancePage::AppearancePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tsSkin"));
    auto *skinCaption = new QLabel(QStringLiteral("选择您喜欢的外观"));
    skinCaption->setObjectName(QStringLiteral("lblSkin"));
    m_skins = namedList(QStringLiteral("lstSkin"), skinCaption);
    auto *languageCaption = new QLabel(QStringLiteral("界面语言"));
    languageCaption->setObjectName(QStringLiteral("lblLanguage"));
    m_languages = namedList(QStringLiteral("lstLanguage"), languageCaption);

    // The shipped file has the section "Skins"; older files call it "Skin".
    const IniFile skins = IniFile::load(Paths::programFile(QStringLiteral("skin.ini")));
    const QString section = skins.hasSection(QStringLiteral("Skins")) ? QStringLiteral("Skins") : QStringLiteral("Skin");
    // Without settings current is empty and no skin starts selected.
    const QString current = TGlobal::exists() ? QDir::fromNativeSeparators(TGlobal::instance().skinFile) : QString();
    for (const QString &name : skins.keys(section)) {
        const QString file = skinPath(skins.value(section, name));
        auto *item = new QListWidgetItem(name, m_skins);
        item->setData(kFileRole, file);
        // Matching either the resolved path or the raw entry selects the item whether the settings
        // hold the absolute path or the entry as written in skin.ini.
        item->setSelected(!current.isEmpty() && (file == current || skins.value(section, name) == current));
    }

    const IniFile control = IniFile::load(TLanguage::controlFilePath());
    const int chosen = currentLanguage();
    for (const QString &key : control.keys(QStringLiteral("language"))) {
        bool ok = false;
        const int number = key.toInt(&ok);
        const QString file = control.value(QStringLiteral("language"), key);
        // Keys that are not integers, and entries whose file languageFilePath cannot resolve, get
        // no item.
        if (!ok || TLanguage::languageFilePath(file).isEmpty())
            continue;
        // Backslashes become slashes so QFileInfo splits Windows-style entries here too:
        // "lang\English.lng" is shown as "English".
        auto *item = new QListWidgetItem(QFileInfo(QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName(),
                                         m_languages);
        item->setData(kFileRole, number);
        item->setSelected(number == chosen);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(skinCaption);
    layout->addWidget(m_skins, 1);
    layout->addWidget(languageCaption);
    layout->addWidget(m_languages);
}

QString AppearancePage::selectedSkinFile() const
{
    const QList<QListWidgetItem *> items = m_skins->selectedItems();
    return items.isEmpty() ? QString() : items.first()->data(kFileRole).toString();
}

int AppearancePage::selectedLanguage() const
{
    const QList<QListWidgetItem *> items = m_languages->selectedItems();
    // 0 also means no choice; the options dialog applies only numbers above zero.
    return items.isEmpty() ? 0 : items.first()->data(kFileRole).toInt();
}

int AppearancePage::currentLanguage()
{
    const IniFile control = IniFile::load(TLanguage::controlFilePath());
    // A missing or non-numeric value gives 0 from toInt.
    return control.value(QStringLiteral("CurrentSet"), QStringLiteral("language")).trimmed().toInt();
}

bool AppearancePage::applySkin(const QString &file)
{
    QFile qss(file);
    // Only a file ending in .qss, in any case, that opens for reading counts; otherwise nothing
    // changes.
    if (!file.endsWith(QLatin1String(".qss"), Qt::CaseInsensitive) || !qss.open(QIODevice::ReadOnly))
        return false;
    // Replaces the whole application-wide style sheet, not just part of it.
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    return true;
}

void AppearancePage::applyLanguage(int number)
{
    IniFile control = IniFile::load(TLanguage::controlFilePath());
    control.setValue(QStringLiteral("CurrentSet"), QStringLiteral("language"), QString::number(number));
    // The program folder is read-only: the choice goes into the user's own copy.
    control.save(TLanguage::userControlFilePath());
    // The text table is loaded for the new number before the walker re-applies texts, so every
    // window picks up the new language.
    TLanguage::instance().loadTexts(number);
    TLanguageApply::chooseLanguageFile();
    LanguageWalker::applyToAll();
}

} // namespace kestrum::ui
