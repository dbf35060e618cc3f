#include "DocumentPane.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Paths.h"
#include "main/MainWindow.h"
#include "store/Rendering.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QWebEngineView>

namespace kestrum::ui {

DocumentPane::DocumentPane(MainWindow &main)
    : m_main(main)
    , m_placeholder(new QWidget)
{
    setObjectName(QStringLiteral("pgcMain"));
    m_placeholder->setObjectName(QStringLiteral("tsIdle"));
    addWidget(m_placeholder);
}

DocumentPane::~DocumentPane()
{
    forgetRendered();
}

QWebEngineView *DocumentPane::browser()
{
    if (!m_browser) {
        m_browser = new QWebEngineView;
        m_browser->setObjectName(QStringLiteral("wbBrowse"));
        addWidget(m_browser);
    }
    return m_browser;
}

QString DocumentPane::selectedText() const
{
    return m_browser && currentWidget() == m_browser ? m_browser->selectedText() : QString();
}

QString DocumentPane::runFolder()
{
    if (m_runFolder.isEmpty()) {
        // Private to this run and this user: rendered pages of a protected cabinet are plain.
        m_runFolder = QStringLiteral("%1run-%2/").arg(Paths::tempDir()).arg(QCoreApplication::applicationPid());
        QDir().mkpath(m_runFolder);
        QFile::setPermissions(m_runFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return m_runFolder;
}

void DocumentPane::showDocument(int docId)
{
    if (docId <= 0 || !m_main.cabinetOpen())
        return;
    const QString folder = QStringLiteral("%1%2/").arg(runFolder()).arg(docId);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QString file;
    try {
        file = Rendering::writeDocumentFiles(m_main.connection(), docId, folder);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
    m_shownDocId = docId;
    m_shownFile = file;
    QWebEngineView *view = browser();
    view->stop();
    view->setUrl(file.isEmpty() ? QUrl(QStringLiteral("about:blank")) : QUrl::fromLocalFile(file));
    setCurrentWidget(view);
    Q_EMIT documentShown(docId);
}

void DocumentPane::showNothing()
{
    m_shownDocId = 0;
    m_shownFile.clear();
    if (m_browser) {
        m_browser->stop();
        const QString idle = TGlobal::exists() ? TGlobal::instance().idlePage() : QStringLiteral("about:blank");
        m_browser->setUrl(idle.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(idle) : QUrl(idle));
    }
}

void DocumentPane::forgetRendered()
{
    if (!m_runFolder.isEmpty())
        QDir(m_runFolder).removeRecursively();
    m_runFolder.clear();
}

} // namespace kestrum::ui
