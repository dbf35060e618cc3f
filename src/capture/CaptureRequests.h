#pragma once
// The rules by which links become capture tasks, shared by the drop window, the program's command
// line and the main window: only web addresses (http: and https:) are queued, a blank title
// becomes the default document name, and a dropped browser selection becomes one task per link
// (or the user's choice among them).

#include <QString>
#include <QStringList>
#include <functional>

namespace kestrum {

class TdmData;
class TDownloadTask;
class TTaskList;

// A capture task for a new document in the folder, with every cache on; the title is trimmed,
// or the default document name when blank.
TDownloadTask *createCaptureTask(const QString &title, const QString &address, int folderId, TdmData &data,
                                 TTaskList &list);

// The same, only for an http: or https: address; null otherwise.
TDownloadTask *queueLink(const QString &title, const QString &address, int folderId, TdmData &data, TTaskList &list);

// Shows the links of a selection to the user and returns the indexes chosen (the URL selection
// dialog). It gets the web links only, and the count of all links found.
using LinkChooser = std::function<QList<int>(const QStringList &titles, const QStringList &addresses, int allLinks)>;

// A dropped browser selection (HTML clipboard fragment): one link is queued at once; several are
// offered to the chooser when there is one (pass it when UrlsSelectWindow is on), otherwise every
// web link is queued. Returns the tasks made.
QList<TDownloadTask *> dropHtml(const QString &fragment, int folderId, TdmData &data, TTaskList &list,
                                const LinkChooser &chooser = {});

} // namespace kestrum
