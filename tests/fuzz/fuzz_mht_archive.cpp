// The MHT reader over any file: the parts it finds, then the page the pane shows and a conversion
// stores, with every part's addresses rewritten. Whatever arrives, the page's files have distinct
// names inside the parts' folder.
#include "FuzzInput.h"
#include "core/Error.h"
#include "exchange/MhtArchive.h"

#include <QSet>

#include <cstdlib>

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mht::Archive archive;
    try {
        archive = mht::parse(fuzz::bytes(data, size));
    } catch (const Error &) {
        return 0;
    }
    if (archive.parts.isEmpty() || archive.root < 0 || archive.root >= archive.parts.size())
        std::abort();
    const mht::WebPage page = mht::toWebPage(archive);
    if (page.resources.size() != archive.parts.size() - 1)
        std::abort();
    QSet<QString> names;
    for (const mht::WebPage::Resource &r : page.resources) {
        const QString name = r.localName.toLower();
        if (!name.startsWith(QLatin1String("temp.files\\")) || name.size() == 11 || name.contains(QLatin1Char('/'))
            || name.indexOf(QLatin1Char('\\'), 11) >= 0 || names.contains(name))
            std::abort();
        names.insert(name);
    }
    return 0;
}
