#pragma once
// Stored documents reach the web view through the "kestrum-doc" address scheme, answered from the
// open cabinet: nothing is decrypted onto disk, and each document is its own origin
// (kestrum-doc://d<document>.c<cabinet>.kestrum/<file name>), so no page can reach another
// document's files or storage. The documents of one cabinet are one site (c<cabinet>.kestrum), so
// the browser engine keeps showing them in the renderer process it has instead of starting a new
// one for every row (a quarter of a second each). The cabinet number is drawn afresh whenever a
// cabinet opens, so addresses of a closed cabinet answer nothing and a web page cannot guess them;
// pages from the web get nothing of the scheme anyway.

#include <QHash>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <memory>

namespace kestrum {
class Connection;
}

namespace kestrum::ui {

class MhtView;

namespace DocScheme {

QByteArray name();
// Registers the scheme with the browser engine; runs before main() (the engine wants it before
// the application object exists), so every program and test that links the pane has it.
bool registerScheme();

// The address of document DOCID of cabinet CABINET (its file name comes last, so relative
// resource names resolve beside it as they would on disk).
QUrl documentUrl(int cabinet, int docId, const QString &fileName);
// (cabinet, document) of an address of the scheme; {0, 0} for anything else.
QPair<int, int> parse(const QUrl &url);
bool isDocumentUrl(const QUrl &url);

} // namespace DocScheme

// Answers the scheme's requests from the cabinet CONNECTION gives (null while none is open).
class DocSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    DocSchemeHandler(std::function<Connection *()> connection, QObject *parent);
    ~DocSchemeHandler() override;
    // A cabinet was opened or closed: addresses of the previous one stop answering.
    void setCabinet(int cabinet);
    int cabinet() const { return m_cabinet; }
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    std::function<Connection *()> m_connection;
    int m_cabinet = 0;
    int m_indexDoc = 0;
    QHash<QString, int> m_index;   // resources of m_indexDoc by key
    QString m_fileKey;             // the key of m_indexDoc's own file name
    std::unique_ptr<MhtView> m_mht;   // m_indexDoc's page when it is an MHT archive
};

// Keeps stored pages to themselves: sub-resources of a stored page come from that page's own
// origin (or data:), from the web only while ALLOWREMOTE says so, and never from local files;
// a web page's frames and sub-resources never come from the cabinet.
class StoredPageGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    StoredPageGuard(std::function<bool()> allowRemote, QObject *parent);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    std::function<bool()> m_allowRemote;
};

} // namespace kestrum::ui
