#include "DocumentPane.h"

#include "DesignEditor.h"
#include "DocScheme.h"
#include "PaneCommands.h"
#include "SafePage.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/WindowText.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "store/DocFunctions.h"
#include "store/DocServing.h"
#include "store/DocText.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <limits>

namespace kestrum::ui {

namespace {

constexpr double kZoomFactors[DocumentPane::kZoomSteps] = {0.8, 0.9, 1.0, 1.2, 1.5};

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QWidget *pageWith(const QString &name, QWidget *content)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content, 1);
    return page;
}

bool within(const QWidget *outer, const QWidget *w)
{
    return outer && w && (w == outer || outer->isAncestorOf(w));
}

} // namespace

DocumentPane::DocumentPane(PanelContext &context, QWidget *parent)
    : QStackedWidget(parent)
    , m_context(context)
    , m_placeholder(pageWith(QStringLiteral("tsBrowse"), nullptr))
    , m_text(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("pgcMain"));
    m_cabinet = int(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
    m_browsePage = m_placeholder;
    m_text->setObjectName(QStringLiteral("txtSource"));
    m_text->setAccessibleName(QStringLiteral("文本"));
    m_text->setTabChangesFocus(false);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    addWidget(m_browsePage);
    addWidget(pageWith(QStringLiteral("tsText"), m_text));
    addWidget(pageWith(QStringLiteral("tsDesign"), nullptr));

    // Earlier versions rendered documents into run-PID folders here; one that crashed left its
    // (possibly decrypted) copies behind.
    const QDir temp(Paths::tempDir());
    for (const QString &run : temp.entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(temp.filePath(run)).removeRecursively();

    connect(&m_context, &PanelContext::cabinetOpened, this, [this] {
        // Not counted up from 1: a page from the web cannot guess the addresses of this opening.
        const int previous = m_cabinet;
        while (m_cabinet == previous)
            m_cabinet = int(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
        if (m_scheme)
            m_scheme->setCabinet(m_cabinet);
    });
    registerPaneCommands(m_context, *this);
}

DocumentPane::~DocumentPane()
{
    // Pages before their profile: the browser engine wants no page left when a profile goes.
    delete m_designer;
    delete m_browser;
}

void DocumentPane::buildMenus()
{
    fillPaneMenus(m_context);
}

QWebEngineProfile *DocumentPane::profile()
{
    if (!m_profile) {
        m_scheme = new DocSchemeHandler([this]() -> Connection * {
            return m_context.cabinetOpen() ? &m_context.connection() : nullptr;
        }, this);
        m_scheme->setCabinet(m_context.cabinetOpen() ? m_cabinet : -1);
        m_profile = makeSafeProfile(this, m_scheme,
            [] { return TGlobal::exists() && TGlobal::instance().allowScript; }, [this] { return std::exchange(m_savingPage, false); });
        applyScriptSetting();
    }
    return m_profile;
}

void DocumentPane::applyScriptSetting()
{
    if (m_profile)
        allowScripts(m_profile, TGlobal::exists() && TGlobal::instance().allowScript);
}

QWebEngineView *DocumentPane::browser()
{
    if (!m_browser) {
        m_browser = new QWebEngineView;
        m_browser->setObjectName(QStringLiteral("wbBrowse"));
        auto *page = new SafePage(profile(), m_browser);
        page->setNavigationRule([this](const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            return followLink(url, type, isMainFrame);
        });
        m_browser->setPage(page);
        m_browser->setZoomFactor(kZoomFactors[m_zoom]);
        connect(m_browser, &QWebEngineView::loadStarted, this, [this] {
            m_loading = true;
            m_context.actions().scheduleUpdate();
        });
        connect(m_browser, &QWebEngineView::loadFinished, this, [this] {
            m_loading = false;
            m_leaving = false;
            m_context.actions().scheduleUpdate();
            applyMarks();
        });
        static_cast<QVBoxLayout *>(m_browsePage->layout())->addWidget(m_browser, 1);
    }
    return m_browser;
}

DesignEditor *DocumentPane::designer()
{
    if (!m_designer) {
        m_designer = new DesignEditor(profile());
        m_designer->view()->setZoomFactor(kZoomFactors[m_zoom]);
        connect(m_designer, &DesignEditor::stateChanged, &m_context.actions(), &ActionTable::scheduleUpdate);
        connect(m_designer, &DesignEditor::lateEdit, this, &DocumentPane::writeLateEdit);
        static_cast<QVBoxLayout *>(widget(DesignPage)->layout())->addWidget(m_designer, 1);
        fillDesignBand(m_context, *m_designer);
    }
    return m_designer;
}

QUrl DocumentPane::shownUrl() const
{
    return m_shownUrl;
}

void DocumentPane::showError(const QString &message)
{
    DebugLog::writeLineNoThrow(message);
    Dialogs::critical(m_context.dialogParent(), m_context.windowCaption(), message);
}

void DocumentPane::showDocument(int docId)
{
    if (docId <= 0 || !m_context.cabinetOpen())
        return;
    saveEdits();
    DocServing::TServedDoc doc;
    try {
        if (!DocServing::readDocument(m_context.connection(), docId, &doc))
            return;
    } catch (const Error &e) {
        showError(e.message());
        return;
    }
    if (doc.format != 0 && doc.format != 1 && doc.format != 2 && doc.format != 6) {
        showError(langArg("ErrInner", {QStringLiteral("TfrmMain.ShowDoc"),
                                          QStringLiteral("Document format not be supported. Format=%1").arg(doc.format)}));
        return;
    }
    m_shownDocId = docId;
    m_markDocId = 0;
    m_shownFormat = doc.format;
    m_shownUrl = DocScheme::documentUrl(m_cabinet, docId, doc.fileName);
    m_changedSinceShown = false;
    m_leaving = false;
    // The text page is filled when it is first shown: laying out a large page's source would
    // hold up every row change for a page most rows never open.
    m_textDocId = doc.format == 0 || doc.format == 1 ? docId : 0;
    m_textLoaded = false;
    m_text->clear();
    m_text->document()->setModified(false);
    if (m_designer)
        m_designer->unload();
    QWebEngineView *view = browser();
    view->stop();
    view->load(m_shownUrl);
    setCurrentIndex(BrowsePage);
    m_editPending = false;
    Q_EMIT documentShown(docId);
    m_context.actions().scheduleUpdate();
}

void DocumentPane::showNothing()
{
    saveEdits();
    m_shownDocId = 0;
    m_shownFormat = -1;
    m_shownUrl.clear();
    m_text->clear();
    m_text->document()->setModified(false);
    m_textDocId = 0;
    m_textLoaded = false;
    if (m_designer)
        m_designer->unload();
    setCurrentIndex(BrowsePage);
    if (m_browser) {
        m_browser->stop();
        const QString idle = TGlobal::exists() ? TGlobal::instance().idlePage() : QStringLiteral("about:blank");
        m_idleUrl = idle.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(idle) : QUrl(idle);
        m_browser->setUrl(m_idleUrl);
    }
    m_context.actions().scheduleUpdate();
}

void DocumentPane::forgetCabinet()
{
    showNothing();
    if (m_scheme)
        m_scheme->setCabinet(-1);
}

bool DocumentPane::saveEdits()
{
    if (!m_editPending)
        return false;
    m_editPending = false;
    if (!m_context.cabinetOpen())
        return false;
    bool wrote = false;
    auto write = [&](int docId, const QString &text) {
        try {
            wrote |= DocText::saveText(m_context.connection(), docId, text);
        } catch (const Error &e) {
            showError(e.message());
        }
    };
    int docId = 0;
    QString html;
    if (m_designer && m_designer->takeEdit(&docId, &html)) {
        write(docId, html);
        if (docId == m_textDocId)
            m_textLoaded = false;   // read again, as stored, when next shown
    }
    if (m_textDocId > 0 && m_text->document()->isModified()) {
        write(m_textDocId, m_text->toPlainText());
        m_text->document()->setModified(false);
    }
    m_changedSinceShown |= wrote;
    return wrote;
}

void DocumentPane::writeLateEdit(int docId, const QString &html)
{
    if (!m_context.cabinetOpen())
        return;
    try {
        if (!DocText::saveText(m_context.connection(), docId, html))
            return;
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());   // the document may be gone by now
        return;
    }
    if (docId == m_shownDocId) {
        m_changedSinceShown = true;
        if (docId == m_textDocId && !m_text->document()->isModified()) {
            m_textLoaded = false;
            if (currentPage() == TextPage)
                loadText();
        }
    }
}

void DocumentPane::browse()
{
    if (currentPage() == BrowsePage)
        return;
    saveEdits();
    if (m_designer)
        m_designer->unload();
    if (m_shownDocId > 0 && m_changedSinceShown)
        browser()->load(m_shownUrl);
    m_changedSinceShown = false;
    setCurrentIndex(BrowsePage);
    m_editPending = false;
    m_context.actions().scheduleUpdate();
}

void DocumentPane::source()
{
    if (currentPage() == TextPage || m_textDocId <= 0)
        return;
    saveEdits();
    if (m_designer)
        m_designer->unload();
    loadText();
    setCurrentIndex(TextPage);
    m_editPending = true;
    m_context.actions().scheduleUpdate();
}

void DocumentPane::design()
{
    if (currentPage() == DesignPage || m_shownFormat != 1)
        return;
    saveEdits();
    designer()->load(m_shownDocId, m_shownUrl);
    setCurrentIndex(DesignPage);
    m_editPending = true;
    m_context.actions().scheduleUpdate();
}

void DocumentPane::loadText()
{
    if (m_textLoaded || m_textDocId <= 0 || !m_context.cabinetOpen())
        return;
    DocServing::TServedDoc doc;
    try {
        if (!DocServing::readDocument(m_context.connection(), m_textDocId, &doc))
            return;
    } catch (const Error &e) {
        showError(e.message());
        return;
    }
    m_text->setPlainText(DocText::decode(doc.content, doc.format));
    m_text->document()->setModified(false);
    m_textLoaded = true;
    applyMarks();
}

void DocumentPane::markWords(const QString &words)
{
    m_markWords = words.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    m_markText = m_markWords.value(0);
    m_markDocId = m_shownDocId;
    applyMarks();
}

void DocumentPane::applyMarks()
{
    const bool marked = m_markDocId == m_shownDocId && m_shownDocId > 0 && !m_markWords.isEmpty();
    if (m_textLoaded && m_textDocId == m_shownDocId) {
        // Every hit of every word, under the cursor's own selection.
        QList<QTextEdit::ExtraSelection> marks;
        QTextCharFormat look;
        look.setBackground(QColor(255, 230, 80));
        look.setForeground(Qt::black);
        for (const QString &word : marked ? m_markWords : QStringList()) {
            for (QTextCursor hit = m_text->document()->find(word); !hit.isNull() && marks.size() < 10000;
                 hit = m_text->document()->find(word, hit))
                marks.append({hit, look});
        }
        m_text->setExtraSelections(marks);
    }
    if (marked && m_browser && !m_loading && currentPage() == BrowsePage)
        markInBrowser(0);
}

// The web view marks every hit of one text at a time, the first word's; F3 goes on from it. Right
// after a load its find may not see the page's text yet and answers no hit: it is asked again a
// moment later, a few times, while the same document stays shown.
void DocumentPane::markInBrowser(int attempt)
{
    // A text the view was last given counts as "find next" in the page it searched then; a page
    // loaded since needs a new search, so the last one is ended first.
    m_browser->findText(QString());
    const int docId = m_shownDocId;
    m_browser->findText(m_markText, {}, [pane = QPointer<DocumentPane>(this), attempt, docId](const QWebEngineFindTextResult &found) {
        if (!pane || found.numberOfMatches() > 0 || attempt >= 10)
            return;
        QTimer::singleShot(100, pane, [pane, attempt, docId] {
            if (pane && pane->m_shownDocId == docId && pane->m_markDocId == docId && !pane->m_loading
                && pane->currentPage() == BrowsePage)
                pane->markInBrowser(attempt + 1);
        });
    });
}

bool DocumentPane::followLink(const QUrl &url, int type, bool isMainFrame)
{
    if (!isMainFrame)
        return true;   // what frames may load is up to the profile's guard
    const auto navigation = QWebEnginePage::NavigationType(type);
    const bool clicked = navigation == QWebEnginePage::NavigationTypeLinkClicked;
    const bool byPage = clicked || navigation == QWebEnginePage::NavigationTypeFormSubmitted
        || navigation == QWebEnginePage::NavigationTypeRedirect || navigation == QWebEnginePage::NavigationTypeOther;
    const QUrl current = m_browser ? m_browser->url() : QUrl();
    if (DocScheme::isDocumentUrl(url)) {
        // A page may move within itself, never into another document.
        return !byPage || url.host() == current.host();
    }
    // A stored page goes nowhere by itself (a refresh, a form, a script) while its scripts are
    // off: only the user's click leaves the cabinet. The server's redirects of a page the user
    // chose are that page's business.
    const bool scriptsAllowed = TGlobal::exists() && TGlobal::instance().allowScript;
    if (byPage && !clicked && !scriptsAllowed && !m_leaving && DocScheme::isDocumentUrl(current))
        return false;
    if (url.scheme() == QLatin1String("about"))
        return true;
    if (url.isLocalFile())
        return !byPage && url == m_idleUrl;
    if (!isWeb(url))
        return false;
    if (!TGlobal::exists() || !TGlobal::instance().innerLink || !m_context.cabinetOpen()) {
        m_leaving = clicked || m_leaving;
        return true;
    }
    int stored = 0;
    try {
        for (const QString &address : {url.toString(QUrl::RemoveFragment), url.toString(QUrl::RemoveFragment | QUrl::StripTrailingSlash)}) {
            stored = DocFunctions::latestDocByAddress(m_context.connection(), address);
            if (stored > 0)
                break;
        }
        DocServing::TServedDoc doc;
        if (stored > 0 && DocServing::readDocument(m_context.connection(), stored, &doc)) {
            // The stored copy opens instead, without the network; the shown document stays.
            QUrl copy = DocScheme::documentUrl(m_cabinet, stored, doc.fileName);
            copy.setFragment(url.fragment());
            QTimer::singleShot(0, this, [this, copy] { browser()->load(copy); });
            return false;
        }
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
    if (navigation == QWebEnginePage::NavigationTypeLinkClicked && TGlobal::instance().linkAutoDownload)
        Q_EMIT captureRequested(url.toString(), TLanguage::instance().defaultDocName(QDateTime::currentDateTime()));
    m_leaving = clicked || m_leaving;
    return true;
}

QWebEngineView *DocumentPane::activeView() const
{
    if (currentPage() == DesignPage && m_designer)
        return m_designer->view();
    return currentPage() == BrowsePage ? m_browser : nullptr;
}

QString DocumentPane::selectedText() const
{
    if (currentPage() == TextPage)
        return m_text->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QWebEngineView *view = activeView();
    return view ? view->selectedText() : QString();
}

void DocumentPane::setZoom(int step)
{
    m_zoom = qBound(0, step, kZoomSteps - 1);
    if (m_browser)
        m_browser->setZoomFactor(kZoomFactors[m_zoom]);
    if (m_designer)
        m_designer->view()->setZoomFactor(kZoomFactors[m_zoom]);
    m_context.actions().scheduleUpdate();
}

void DocumentPane::stop()
{
    if (QWebEngineView *view = activeView())
        view->stop();
}

void DocumentPane::showFindBar()
{
    if (!m_findBar) {
        m_findBar = new QWidget;
        m_findBar->setObjectName(QStringLiteral("pnlFind"));
        auto *layout = new QHBoxLayout(m_findBar);
        layout->setContentsMargins(4, 2, 4, 2);
        // Made after the window's language walk, so it takes its text from the file itself.
        auto *label = new QLabel(windowText("frmMain", "lblFind", QStringLiteral("查找:")));
        label->setObjectName(QStringLiteral("lblFind"));
        m_findText = new QLineEdit;
        m_findText->setObjectName(QStringLiteral("edtFind"));
        label->setBuddy(m_findText);
        layout->addWidget(label);
        layout->addWidget(m_findText, 1);
        for (const QString &name : {QStringLiteral("cmEditFindPrevious"), QStringLiteral("cmEditFindNext")}) {
            auto *button = new QToolButton;
            button->setObjectName(QStringLiteral("btn") + name.mid(6));   // btnFindPrevious, btnFindNext
            button->setDefaultAction(m_context.actions().action(name));
            layout->addWidget(button);
        }
        auto *close = new QToolButton;
        close->setObjectName(QStringLiteral("btnFindClose"));
        close->setAccessibleName(QStringLiteral("关闭"));
        close->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
        layout->addWidget(close);
        connect(close, &QToolButton::clicked, m_findBar, &QWidget::hide);
        connect(m_findText, &QLineEdit::returnPressed, this, [this] { findNext(false); });
        connect(m_findText, &QLineEdit::textChanged, this, [this] {
            // A longer text is looked for where the shorter one was found, not after it.
            if (currentPage() == TextPage) {
                QTextCursor from = m_text->textCursor();
                from.setPosition(from.selectionStart());
                m_text->setTextCursor(from);
            }
            findNext(false);
        });
    }
    // The bar sits over whichever page is active, the text page included.
    static_cast<QVBoxLayout *>(currentWidget()->layout())->insertWidget(0, m_findBar);
    m_findBar->show();
    m_findText->setFocus();
    m_findText->selectAll();
}

void DocumentPane::findNext(bool backward)
{
    const QString text = m_findBar && m_findBar->isVisible() && !m_findText->text().isEmpty() ? m_findText->text() : markedText();
    if (currentPage() == TextPage) {
        const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
        if (text.isEmpty() || m_text->find(text, flags))
            return;
        // Round the end, as the web pages' search does.
        QTextCursor restart = m_text->textCursor();
        restart.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        m_text->setTextCursor(restart);
        m_text->find(text, flags);
        return;
    }
    if (QWebEngineView *view = activeView())
        view->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

bool DocumentPane::routeEdit(EditCommand command)
{
    QWidget *focus = QApplication::focusWidget();
    QWebEngineView *view = within(m_browser, focus) ? m_browser
        : (m_designer && within(m_designer->view(), focus)) ? m_designer->view() : nullptr;
    if (!view)
        return false;
    const bool editing = view != m_browser;
    switch (command) {
    case EditCommand::Copy: view->triggerPageAction(QWebEnginePage::Copy); break;
    case EditCommand::Cut:
        if (editing)
            view->triggerPageAction(QWebEnginePage::Cut);
        break;
    case EditCommand::Paste:
        if (editing)
            view->triggerPageAction(QWebEnginePage::Paste);
        break;
    case EditCommand::SelectAll: view->triggerPageAction(QWebEnginePage::SelectAll); break;
    }
    return true;
}

bool DocumentPane::canEdit(EditCommand command) const
{
    QWidget *focus = QApplication::focusWidget();
    if (within(m_browser, focus))
        return command == EditCommand::Copy ? m_browser->hasSelection() : command == EditCommand::SelectAll;
    if (m_designer && within(m_designer->view(), focus))
        return command == EditCommand::Copy || command == EditCommand::Cut ? m_designer->view()->hasSelection() : true;
    return false;
}

} // namespace kestrum::ui
