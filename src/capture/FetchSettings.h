#pragma once
// What one fetch needs from the settings, copied when the fetch is set up so that a worker never
// reads the settings object while the options dialog changes it.

#include <QString>

namespace kestrum {

struct FetchSettings
{
    int readTimeoutSeconds = 120;   // DownloadReadTimeout
    int receiveBufferSize = 8192;   // HttpRecvBufSize
    bool useProxy = false;
    QString proxy;
    int proxyPort = 80;
    bool proxyVerify = false;
    QString proxyUserName;
    QString proxyPassword;
    int retryTimes = 3;             // DownRetryTimes
    int retrySpanSeconds = 1;       // DownRetrySpan

    // The current settings, or the defaults when no settings object exists.
    static FetchSettings fromGlobal();
};

} // namespace kestrum
