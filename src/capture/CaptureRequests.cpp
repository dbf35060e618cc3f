#include "CaptureRequests.h"

#include "DownloadTask.h"
#include "ResolveLink.h"
#include "UrlCombine.h"
#include "core/Language.h"

#include <QDateTime>

namespace kestrum {

TDownloadTask *createCaptureTask(const QString &title, const QString &address, int folderId, TdmData &data,
                                 TTaskList &list)
{
    TDownloadTask::Options o;
    o.url = address.trimmed();
    o.title = title.trimmed();
    if (o.title.isEmpty())
        o.title = TLanguage::instance().defaultDocName(QDateTime::currentDateTime());
    o.folderId = folderId;
    return new TDownloadTask(o, data, &list);
}

TDownloadTask *queueLink(const QString &title, const QString &address, int folderId, TdmData &data, TTaskList &list)
{
    if (!isWebUrl(address))
        return nullptr;
    return createCaptureTask(title, address, folderId, data, list);
}

QList<TDownloadTask *> dropHtml(const QString &fragment, int folderId, TdmData &data, TTaskList &list,
                                const LinkChooser &chooser)
{
    const TResolveLink links(fragment);
    QList<TDownloadTask *> made;
    auto keep = [&made](TDownloadTask *t) {
        if (t)
            made << t;
    };
    if (links.count() == 1) {
        keep(queueLink(links.titles().first(), links.addresses().first(), folderId, data, list));
    } else if (links.count() > 1 && chooser) {
        QStringList titles, addresses;
        for (int i = 0; i < links.count(); ++i) {
            if (isWebUrl(links.addresses().at(i))) {
                titles << links.titles().at(i);
                addresses << links.addresses().at(i);
            }
        }
        for (int i : chooser(titles, addresses, links.count())) {
            if (i >= 0 && i < addresses.size())
                keep(createCaptureTask(titles.at(i), addresses.at(i), folderId, data, list));
        }
    } else {
        for (int i = 0; i < links.count(); ++i)
            keep(queueLink(links.titles().at(i), links.addresses().at(i), folderId, data, list));
    }
    return made;
}

} // namespace kestrum
