#pragma once
// What one fetch needs from the settings, copied when the fetch is set up so that a worker never
// reads the settings object while the options dialog changes it.

#include <QString>

namespace kestrum {

struct FetchSettings
{
    static constexpr qint64 MB = 1024 * 1024;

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
    int timeoutSeconds = 180;       // Timeout: a fetch running longer is cut
    qint64 pageSizeLimit = 64 * MB;        // PageSizeLimit: a page, frame page or directory page
    qint64 resourceSizeLimit = 256 * MB;   // ResourceSizeLimit: a picture, style sheet, ...
    int lowSpeedLimit = 1024;       // LowSpeedLimit: bytes a second ...
    int lowSpeedSeconds = 30;       // LowSpeedTime: ... that a body must average over this long

    // The current settings, or the defaults when no settings object exists.
    static FetchSettings fromGlobal();
};

} // namespace kestrum
