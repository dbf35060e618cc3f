/*
 * Builds a FetchSettings snapshot by copying each fetch option from the global settings object;
 * when no settings object exists, the struct's own defaults are returned unchanged.
 */
#include "capture/fetch/FetchSettings.h"

#include "core/Global.h"

namespace kestrum {

FetchSettings FetchSettings::fromGlobal()
{
    FetchSettings s;
    if (!TGlobal::exists())
        return s;
    const TGlobal &g = TGlobal::instance();
    s.readTimeoutSeconds = g.downloadReadTimeout;
    s.receiveBufferSize = g.httpRecvBufSize;
    s.useProxy = g.useProxy;
    s.proxy = g.proxy;
    s.proxyPort = g.proxyPort;
    s.proxyVerify = g.proxyVerify;
    s.proxyUserName = g.proxyUserName;
    s.proxyPassword = g.proxyPassword;
    s.retryTimes = g.downRetryTimes;
    s.retrySpanSeconds = g.downRetrySpan;
    s.timeoutSeconds = g.timeout;
    // The size limits are kept in megabytes and turned into bytes here: a setting of 64 becomes
    // 67108864 bytes.
    s.pageSizeLimit = g.pageSizeLimit * MB;
    s.resourceSizeLimit = g.resourceSizeLimit * MB;
    s.lowSpeedLimit = g.lowSpeedLimit;
    s.lowSpeedSeconds = g.lowSpeedTime;
    return s;
}

} // namespace kestrum
