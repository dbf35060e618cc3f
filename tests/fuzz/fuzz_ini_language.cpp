// The ini reader, the language table and the window texts over any file: the same bytes serve as
// settings-style text, as the control file and as the language file it names.
#include "FuzzInput.h"
#include "core/Helpers.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "core/Paths.h"

#include <QFileInfo>

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const IniFile parsed = IniFile::parse(QString::fromUtf8(input));
    for (const QString &section : parsed.sections())
        for (const QString &key : parsed.keys(section))
            parsed.intValue(section, key, 0);
    parsed.toText();

    // The program folder is the scratch folder, so the language file the input names may exist.
    const QString control = fuzz::scratchFile(input, QStringLiteral("Language.ctr"));
    fuzz::scratchFile(input, QStringLiteral("language/x.ini"));
    Paths::setProgramDir(QFileInfo(control).absolutePath() + QLatin1Char('/'));
    TLanguage table;
    table.create(control);
    formatText(table.text(QStringLiteral("Str_8")), {QStringLiteral("a"), 1, 2});
    TLanguageApply::windowTextsFromFile(QStringLiteral("frmMain"), control);
    return 0;
}
