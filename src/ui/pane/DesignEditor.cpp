#include "DesignEditor.h"

#include "DocScheme.h"
#include "SafePage.h"

#include <QComboBox>
#include <QEvent>
#include <QFontComboBox>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace kestrum::ui {

namespace {

const QString kState = QStringLiteral(
    "(function(){var d=document;var t=d.doctype?new XMLSerializer().serializeToString(d.doctype)+'\\n':'';"
    "return [d.queryCommandState('bold'),d.queryCommandState('italic'),d.queryCommandState('underline'),"
    "t+d.documentElement.outerHTML];})()");

QString jsString(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QChar(0x2028), QLatin1String("\\u2028")).replace(QChar(0x2029), QLatin1String("\\u2029"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

struct DesignEditor::Session
{
    int docId = 0;
    bool loaded = false;
    QString baseline;   // the HTML as loaded
    QString latest;     // the HTML last received
    QString taken;      // the HTML last handed out for saving
    bool current = true;
};

DesignEditor::DesignEditor(QWebEngineProfile *profile, QWidget *parent)
    : QWidget(parent)
    , m_styleBar(new QToolBar)
    , m_editBar(new QToolBar)
    , m_fontName(new QFontComboBox)
    , m_fontSize(new QComboBox)
    , m_view(new QWebEngineView)
    , m_refresh(new QTimer(this))
    , m_session(std::make_shared<Session>())
{
    setObjectName(QStringLiteral("pnlDesign"));
    m_styleBar->setObjectName(QStringLiteral("tlbHEStyle"));
    m_editBar->setObjectName(QStringLiteral("tlbHEEdit"));
    m_fontName->setObjectName(QStringLiteral("cbxHEFontName"));
    m_fontName->setAccessibleName(QStringLiteral("字体"));
    m_fontSize->setObjectName(QStringLiteral("cbxHEFontSize"));
    m_fontSize->setAccessibleName(QStringLiteral("字号"));
    for (int size = 1; size <= 7; ++size)
        m_fontSize->addItem(QString::number(size));
    m_fontSize->setCurrentIndex(2);
    m_view->setObjectName(QStringLiteral("heEditor"));

    auto *page = new SafePage(profile, m_view);
    // Links do not lead anywhere while editing; only the program's own loads of documents pass.
    page->setNavigationRule([](const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        return !isMainFrame
            || (DocScheme::isDocumentUrl(url)
                && (type == QWebEnginePage::NavigationTypeTyped || type == QWebEnginePage::NavigationTypeReload))
            || url == QUrl(QStringLiteral("about:blank"));
    });
    m_view->setPage(page);

    auto *band = new QWidget;
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->addWidget(m_styleBar);
    bandLayout->addWidget(m_editBar);
    bandLayout->addWidget(m_fontName);
    bandLayout->addWidget(m_fontSize);
    bandLayout->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(band);
    layout->addWidget(m_view, 1);

    m_refresh->setSingleShot(true);
    m_refresh->setInterval(50);
    connect(m_refresh, &QTimer::timeout, this, &DesignEditor::refresh);
    connect(m_view, &QWebEngineView::loadFinished, this, &DesignEditor::loaded);
    // Choosing a font name or size sets it on the selection and gives the keyboard back.
    connect(m_fontName, &QFontComboBox::textActivated, this, [this](const QString &name) {
        exec(QStringLiteral("fontName"), name);
        m_view->setFocus();
    });
    connect(m_fontSize, &QComboBox::textActivated, this, [this](const QString &size) {
        exec(QStringLiteral("fontSize"), size);
        m_view->setFocus();
    });
}

void DesignEditor::load(int docId, const QUrl &url)
{
    finishSession();
    m_session = std::make_shared<Session>();
    m_session->docId = docId;
    m_view->load(url);
}

void DesignEditor::unload()
{
    finishSession();
    m_session = std::make_shared<Session>();
    m_view->setUrl(QUrl(QStringLiteral("about:blank")));
}

void DesignEditor::finishSession()
{
    // One last look at the document before it goes: what was typed since the last answer
    // still reaches it, as a late edit.
    m_refresh->stop();
    if (m_session->loaded)
        refresh();
    m_session->current = false;
}

int DesignEditor::docId() const
{
    return m_session->docId;
}

bool DesignEditor::isLoaded() const
{
    return m_session->loaded;
}

void DesignEditor::loaded(bool ok)
{
    if (!ok || m_session->docId <= 0)
        return;
    if (QWidget *proxy = m_view->focusProxy(); proxy && proxy != m_watchedProxy) {
        proxy->installEventFilter(this);
        m_watchedProxy = proxy;
    }
    m_view->page()->runJavaScript(QStringLiteral("document.designMode='on';"), QWebEngineScript::ApplicationWorld);
    refresh();
}

void DesignEditor::refresh()
{
    if (m_session->docId <= 0)
        return;
    std::shared_ptr<Session> session = m_session;
    QPointer<DesignEditor> self(this);
    m_view->page()->runJavaScript(kState, QWebEngineScript::ApplicationWorld, [self, session](const QVariant &answer) {
        if (self)
            self->received(session, answer);
    });
}

void DesignEditor::received(const std::shared_ptr<Session> &session, const QVariant &answer)
{
    const QVariantList state = answer.toList();
    if (state.size() != 4)
        return;
    const QString html = state.at(3).toString();
    if (!session->loaded) {
        session->loaded = true;
        session->baseline = html;
        session->taken = html;
    }
    session->latest = html;
    if (!session->current) {
        if (session->latest != session->taken) {
            session->taken = session->latest;
            Q_EMIT lateEdit(session->docId, html);
        }
        return;
    }
    m_bold = state.at(0).toBool();
    m_italic = state.at(1).toBool();
    m_underline = state.at(2).toBool();
    Q_EMIT stateChanged();
}

bool DesignEditor::takeEdit(int *docId, QString *html)
{
    Session &s = *m_session;
    if (!s.loaded || s.latest == s.taken)
        return false;
    s.taken = s.latest;
    *docId = s.docId;
    *html = s.latest;
    return true;
}

void DesignEditor::exec(const QString &command, const QString &value)
{
    if (!m_session->loaded)
        return;
    m_view->page()->runJavaScript(
        QStringLiteral("document.execCommand(%1,false,%2);").arg(jsString(command), jsString(value)),
        QWebEngineScript::ApplicationWorld);
    refresh();
}

bool DesignEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease)
        m_refresh->start();
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrum::ui
