#pragma once
// Where a capture gets its answers when it is not the network: a task given a source asks it for
// the page and every resource instead of fetching them (an imported web archive answers from its
// records). A source is called on the fetch workers, several at once, and must be thread-safe.
// Its answers are final: a source is never retried and its answers are not shared with other
// tasks' fetches, since each task may see the source at another moment.

#include "capture/fetch/HttpFetch.h"

#include <QString>

namespace kestrum {

class IFetchSource
{
public:
    virtual ~IFetchSource() = default;
    // The answer for URL as HttpFetch::get gives it: Fetched with the body and final address, or
    // Failed with the reason (which the task log shows beside the address).
    virtual HttpResult get(const QString &url, const HttpFetch::Limits &limits) = 0;
};

} // namespace kestrum
