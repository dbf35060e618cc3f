#pragma once
// The rules by which links become capture tasks, shared by the drop window, the program's command
// line and the main window: only web addresses (http: and https:) are queued, a blank title
// becomes the default document name, and a dropped browser selection becomes one task per link
// (or the user's choice among them).

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "DropPayload.h"

namespace kestrum {

class TdmData;
class TDownloadTask;
class TTaskList;

// An address as the user typed it, trimmed, with "http://" put in front only when it names no
// scheme ("example.com/a", "localhost:8080/a"); "https://x" and "ftp://x" are taken as typed, for
// isWebUrl to judge.
QString completeAddress(const QString &typed);

// Whether a single page is captured as shown unless the user says otherwise (RenderSinglePages);
// lists of links and automatic runs are captured as sent.
bool singlePagesAsShown();

// A capture task for a new document in the folder, with every cache on; the title is trimmed,
// or the default document name when blank. AS_SHOWN unset: as for a single page.
TDownloadTask *createCaptureTask(const QString &title, const QString &address, int folderId, TdmData &data,
                                 TTaskList &list, std::optional<bool> asShown = std::nullopt);

// The same, only for an http: or https: address; null otherwise.
TDownloadTask *queueLink(const QString &title, const QString &address, int folderId, TdmData &data, TTaskList &list,
                         std::optional<bool> asShown = std::nullopt);

// The snapshot of a tab the browser's host left in the spool as ENTRY: taken (which removes it
// whatever it holds) and made the capture task of a new document in the folder, stored as the
// user saw it. Null with *ERROR set when the entry is refused.
TDownloadTask *captureSnapshot(const QString &entry, int folderId, TdmData &data, TTaskList &list, QString *error);

// Shows the links of a selection to the user and returns the indexes chosen (the URL selection
// dialog). It gets the web links only, and the count of all links found; AS_SHOWN comes in as
// false (a list is captured as sent) and the chooser may turn it on.
using LinkChooser =
    std::function<QList<int>(const QStringList &titles, const QStringList &addresses, int allLinks, bool &asShown)>;

// A dropped browser selection (HTML clipboard fragment): one link is queued at once (as a single
// page); several are
// offered to the chooser when there is one (pass it when UrlsSelectWindow is on), otherwise every
// web link is queued. Returns the tasks made.
QList<TDownloadTask *> dropHtml(const QString &fragment, int folderId, TdmData &data, TTaskList &list,
                                const LinkChooser &chooser = {});

struct TDropResult
{
    QList<TDownloadTask *> tasks;
    // Addresses that were not queued because they are not web addresses (file:, javascript:,
    // mailto:, ...), for the message that says so. Links the user left unchecked are not here.
    QStringList refused;
    // Links past kMaxDropLinks, neither queued nor offered.
    qsizetype leftOut = 0;
};

// Above this many links a drop is never queued whole without the user's choice.
constexpr qsizetype kChooseDropLinksAbove = 20;

// A whole drop: the selection's links when it has any (as dropHtml), otherwise the addresses
// the drag named, each queued when it is a web address. Of more than kChooseDropLinksAbove links
// (selection or addresses), those CHOOSER would not be asked about go to MANYCHOOSER when there
// is one. At most kMaxDropLinks links are looked at.
TDropResult captureDrop(const TDropContent &drop, int folderId, TdmData &data, TTaskList &list,
                        const LinkChooser &chooser = {}, const LinkChooser &manyChooser = {});

// ADDRESS cut to kShownAddressChars (and an ellipsis) for a message, control characters
// replaced: a hostile drop may name an address of megabytes, or of several lines.
constexpr qsizetype kShownAddressChars = 200;
QString addressForDisplay(const QString &address);

} // namespace kestrum
