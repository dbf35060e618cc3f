#include "DocScheme.h"

#include "MhtView.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "store/DocServing.h"
#include "store/DocText.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace kestrum::ui {

namespace DocScheme {

QByteArray name()
{
    return QByteArrayLiteral("kestrum-doc");
}

bool registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(name()).name() == name())
        return true;
    QWebEngineUrlScheme scheme(name());
    // Host syntax gives each document its own origin. Not a "local" scheme: a stored page gets
    // no access to file: addresses.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}

namespace {
[[maybe_unused]] const bool registered = registerScheme();
}

QUrl documentUrl(int cabinet, int docId, const QString &fileName)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(name()));
    url.setHost(QStringLiteral("d%1.c%2.kestrum").arg(docId).arg(cabinet));
    url.setPath(QLatin1Char('/') + fileName);
    return url;
}

QPair<int, int> parse(const QUrl &url)
{
    if (url.scheme() != QLatin1String(name()))
        return {0, 0};
    static const QRegularExpression host(QStringLiteral("^d(\\d+)\\.c(\\d+)\\.kestrum$"));
    const QRegularExpressionMatch m = host.match(url.host());
    if (!m.hasMatch())
        return {0, 0};
    return {m.captured(2).toInt(), m.captured(1).toInt()};
}

bool isDocumentUrl(const QUrl &url)
{
    return parse(url).second > 0;
}

} // namespace DocScheme

DocSchemeHandler::DocSchemeHandler(std::function<Connection *()> connection, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_connection(std::move(connection))
{
}

DocSchemeHandler::~DocSchemeHandler() = default;

void DocSchemeHandler::setCabinet(int cabinet)
{
    m_cabinet = cabinet;
    m_indexDoc = 0;
    m_index.clear();
    m_fileKey.clear();
    m_mht.reset();
}

void DocSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const auto [cabinet, docId] = DocScheme::parse(job->requestUrl());
    Connection *connection = m_connection();
    if (!connection || cabinet != m_cabinet || docId <= 0) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Only the document itself (and its frames) may ask for its files, or the program, which
    // names no initiator; never a web page, another document or a frame of its own making.
    const QUrl initiator = job->initiator();
    if (!initiator.isEmpty()
        && (initiator.scheme() != QLatin1String(DocScheme::name()) || initiator.host() != job->requestUrl().host())) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    try {
        DocServing::TServedDoc doc;
        if (m_indexDoc != docId) {
            if (!DocServing::readDocument(*connection, docId, &doc)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            m_index = DocServing::resourceIndex(*connection, docId);
            m_indexDoc = docId;
            m_fileKey = DocServing::resourceKey(doc.fileName);
            // An archive is shown as the page it holds, from memory.
            m_mht = doc.format == 2 ? MhtView::make(doc.content) : nullptr;
        }
        const QString path = job->requestUrl().path(QUrl::FullyDecoded);
        const QString key = DocServing::resourceKey(path);
        QByteArray body;
        QByteArray type;
        if (m_mht) {
            if (!m_mht->answer(key == m_fileKey ? QString() : key, &type, &body)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            auto *buffer = new QBuffer(job);
            buffer->setData(body);
            job->reply(type, buffer);
            return;
        }
        if (key.isEmpty() || key == m_fileKey) {
            // Read afresh every time: the text and design pages may have changed it.
            if (doc.fileName.isEmpty() && !DocServing::readDocument(*connection, docId, &doc)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            const bool text = doc.format == 0 || doc.format == 1;
            type = DocServing::mimeType(doc.fileName, doc.format, text ? DocText::detectCharset(doc.content, doc.format) : QByteArray());
            body = doc.content;
        } else {
            const int resId = m_index.value(key);
            if (resId <= 0) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            body = DocServing::resourceBytes(*connection, resId);
            type = DocServing::mimeType(path, -1);
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(type, buffer);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
    }
}

StoredPageGuard::StoredPageGuard(std::function<bool()> allowRemote, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_allowRemote(std::move(allowRemote))
{
}

void StoredPageGuard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl page = info.firstPartyUrl();
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    if (!DocScheme::isDocumentUrl(page)) {
        // A page from the web is a web page like any other, only it gets nothing of the cabinet
        // (where the main frame goes is decided by the pane).
        if (scheme == QLatin1String(DocScheme::name()) && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            info.block(true);
        return;
    }
    if (scheme == QLatin1String(DocScheme::name())) {
        info.block(url.host() != page.host());
        return;
    }
    // Where the main frame goes is decided by the pane (links inside the cabinet).
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return;
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
    info.block(!(web && m_allowRemote()));
}

} // namespace kestrum::ui
