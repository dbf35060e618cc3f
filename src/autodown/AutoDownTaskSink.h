#pragma once
// Where an automatic run puts the captures it decides on: one capture task per new document,
// into the folder of the command that found it (new document, resources, browser cache and
// cabinet cache on). The task list implements it; tests use a fake.

#include <QString>

namespace kestrum {

class IAutoDownTaskSink
{
public:
    virtual ~IAutoDownTaskSink() = default;
    virtual void createTask(const QString &url, const QString &title, int folderId) = 0;
};

} // namespace kestrum
