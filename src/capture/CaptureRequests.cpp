/*
 * Builds capture tasks from typed addresses, browser snapshots and dropped links or selections.
 * Every path ends in a TDownloadTask made with the task list as parent and a title that is never
 * blank. Drops go through captureLinks, which caps the link count, decides whether a list is
 * rendered, and either queues each web link or lets a chooser pick among them.
 */
#include "CaptureRequests.h"

#include "DownloadTask.h"
#include "ResolveLink.h"
#include "SnapshotSpool.h"
#include "capture/parser/UrlCombine.h"
#include "core/Global.h"
#include "core/Language.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kestrum {

QString completeAddress(const QString &typed)
{
    const QString address = typed.trimmed();
    // A colon followed by a digit is a port after a host name, not the end of a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d)"));
    if (address.isEmpty() || scheme.match(address).hasMatch())
        return address;
    return QStringLiteral("http://") + address;
}

bool singlePagesAsShown()
{
    // Without the global settings object a single page is captured as sent.
    return TGlobal::exists() && TGlobal::instance().renderSinglePages;
}

TDownloadTask *createCaptureTask(const QString &title, const QString &address, int folderId, TdmData &data,
                                 TTaskList &list, std::optional<bool> asShown)
{
    TDownloadTask::Options o;
    // An explicit choice by the caller wins over the RenderSinglePages setting.
    o.rendered = asShown.value_or(singlePagesAsShown());
    o.url = address.trimmed();
    o.title = title.trimmed();
    // A blank title takes the default document name for the current time.
    if (o.title.isEmpty())
        o.title = TLanguage::instance().defaultDocName(QDateTime::currentDateTime());
    o.folderId = folderId;
    return new TDownloadTask(o, data, &list);
}

TDownloadTask *queueLink(const QString &title, const QString &address, int folderId, TdmData &data, TTaskList &list,
                         std::optional<bool> asShown)
{
    if (!isWebUrl(address))
        return nullptr;
    return createCaptureTask(title, address, folderId, data, list, asShown);
}

TDownloadTask *captureSnapshot(const QString &entry, int folderId, TdmData &data, TTaskList &list, QString *error)
{
    // Taking the entry removes it from the spool; on refusal ERROR is set and no task is made.
    std::optional<spool::TSnapshot> snapshot = spool::takeEntry(entry, error);
    if (!snapshot)
        return nullptr;
    TDownloadTask::Options o;
    o.url = snapshot->url;
    o.title = snapshot->title.trimmed();
    if (o.title.isEmpty())
        o.title = TLanguage::instance().defaultDocName(QDateTime::currentDateTime());
    o.folderId = folderId;
    // The snapshot is moved into a shared, read-only copy the task keeps.
    o.snapshot = std::make_shared<const spool::TSnapshot>(std::move(*snapshot));
    return new TDownloadTask(o, data, &list);
}

namespace {

// Links of a selection: one is queued at once, several go to the chooser (which sees only the
// web ones) or are all queued.
void captureLinks(QStringList titles, QStringList addresses, int folderId, TdmData &data, TTaskList &list,
                  LinkChooser chooser, const LinkChooser &manyChooser, TDropResult &result)
{
    // A caller's own chooser stays in place; the many-links chooser only steps in when there is
    // none and the count is above kChooseDropLinksAbove.
    if (!chooser && addresses.size() > kChooseDropLinksAbove)
        chooser = manyChooser;
    // Links past the cap are counted in leftOut and dropped from both lists, so titles and
    // addresses keep the same length.
    if (addresses.size() > kMaxDropLinks) {
        result.leftOut += addresses.size() - kMaxDropLinks;
        titles.resize(kMaxDropLinks);
        addresses.resize(kMaxDropLinks);
    }
    // One link is a single page; more are a list.
    const std::optional<bool> asShown = addresses.size() > 1 ? std::optional<bool>(false) : std::nullopt;
    // A non-web address gets no task and is listed in refused instead.
    auto queue = [&](const QString &title, const QString &address) {
        if (TDownloadTask *t = queueLink(title, address, folderId, data, list, asShown))
            result.tasks << t;
        else
            result.refused << address;
    };
    // The chooser sees only web links, but is told how many links there were after the cap.
    if (addresses.size() > 1 && chooser) {
        QStringList webTitles, webAddresses;
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            if (isWebUrl(addresses.at(i))) {
                webTitles << titles.at(i);
                webAddresses << addresses.at(i);
            }
        }
        bool chosenAsShown = false;
        // The indexes refer to the web-only lists; any out of range are ignored, and the chooser's
        // as-shown choice applies to every link it picked.
        for (int i : chooser(webTitles, webAddresses, int(addresses.size()), chosenAsShown)) {
            if (i >= 0 && i < webAddresses.size())
                result.tasks << createCaptureTask(webTitles.at(i), webAddresses.at(i), folderId, data, list, chosenAsShown);
        }
        return;
    }
    // Without a chooser, or with one link, every link is tried in order.
    for (qsizetype i = 0; i < addresses.size(); ++i)
        queue(titles.at(i), addresses.at(i));
}

} // namespace

QList<TDownloadTask *> dropHtml(const QString &fragment, int folderId, TdmData &data, TTaskList &list,
                                const LinkChooser &chooser)
{
    TDropContent drop;
    drop.fragment = fragment;
    // Only the tasks are returned; refused and left-out links of the drop are not reported here.
    return captureDrop(drop, folderId, data, list, chooser).tasks;
}

TDropResult captureDrop(const TDropContent &drop, int folderId, TdmData &data, TTaskList &list,
                        const LinkChooser &chooser, const LinkChooser &manyChooser)
{
    TDropResult result;
    // A fragment with links takes the whole drop, and the drop's own linksLeftOut is not added in
    // that case.
    if (!drop.fragment.isEmpty()) {
        const TResolveLink links(drop.fragment);
        if (links.count() > 0) {
            captureLinks(links.titles(), links.addresses(), folderId, data, list, chooser, manyChooser, result);
            return result;
        }
    }
    // Links the drag source already left out are added to any cut by the cap in captureLinks.
    result.leftOut = drop.linksLeftOut;
    QStringList titles, addresses;
    for (const TDroppedLink &l : drop.links) {
        titles << l.title;
        addresses << l.address;
    }
    // Addresses named by the drag itself were each meant: no chooser for a few of them.
    captureLinks(titles, addresses, folderId, data, list, {}, manyChooser, result);
    return result;
}

QString addressForDisplay(const QString &address)
{
    // A 250-character address shows as its first 200 characters plus one ellipsis character.
    QString shown = address.size() > kShownAddressChars ? address.left(kShownAddressChars) + QChar(0x2026) : address;
    // A line break inside would make one address look like several.
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QChar(0xFFFD);
    }
    return shown;
}

} // namespace kestrum
