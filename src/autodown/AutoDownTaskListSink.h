#pragma once
// The capture side of an automatic run: each document becomes a capture task in the task list,
// as a new document of the command's folder with its resources, cabinet reuse on.

#include "autodown/AutoDownTaskSink.h"

#include <QList>

namespace kestrum {

class TdmData;
class TDownloadTask;
class TTaskList;

class TAutoDownTaskListSink : public IAutoDownTaskSink
{
public:
    TAutoDownTaskListSink(TdmData &data, TTaskList &list) : m_data(data), m_list(list) {}
    void createTask(const QString &url, const QString &title, int folderId) override;

    // The tasks created through this sink, owned by the task list.
    const QList<TDownloadTask *> &tasks() const { return m_tasks; }

private:
    TdmData &m_data;
    TTaskList &m_list;
    QList<TDownloadTask *> m_tasks;
};

} // namespace kestrum
