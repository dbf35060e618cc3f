/*
 * Turns each document an automatic run picks into a capture task, made a child of the task list
 * and also remembered in m_tasks.
 */
#include "autodown/AutoDownTaskListSink.h"

#include "capture/DownloadTask.h"
#include "capture/TaskList.h"

namespace kestrum {

void TAutoDownTaskListSink::createTask(const QString &url, const QString &title, int folderId)
{
    TDownloadTask::Options options;
    options.url = url;
    options.title = title;
    options.folderId = folderId;
    options.docId = 0;
    options.downloadResources = true;
    options.useBrowserCache = true;
    options.useCabinetCache = true;
    // The task list is passed as the task's parent; this sink only keeps the pointer.
    m_tasks.append(new TDownloadTask(options, m_data, &m_list));
}

} // namespace kestrum
