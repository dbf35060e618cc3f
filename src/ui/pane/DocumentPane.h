#pragma once
// The document pane (pnlMain's pages): the document chosen in a list in one of three pages, browse
// (the stored page in a web view), text (its text or HTML source) and design (the HTML editor),
// or the idle page. Documents are served to the web views from the open cabinet through their own
// address scheme (see DocScheme.h), in a browser profile that keeps stored pages to themselves
// (see SafePage.h). Edits of the text and design pages are written back into the document they
// were made in when the mode, the row, the folder or the cabinet changes. The web view is created
// on first use, so a window that never shows a document never starts the browser engine.

#include "ui/common/PanelContext.h"

#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrum::ui {

class DesignEditor;
class DocSchemeHandler;

class DocumentPane : public QStackedWidget, public ShownDocument
{
    Q_OBJECT
public:
    enum Page { BrowsePage = 0, TextPage = 1, DesignPage = 2 };
    static constexpr int kZoomSteps = 5;

    explicit DocumentPane(PanelContext &context, QWidget *parent = nullptr);
    ~DocumentPane() override;
    // Puts the pane's commands into the frame's menus and tool bar (once every panel has
    // registered its own).
    void buildMenus();

    // Shows DOCID on the browse page, after writing back pending edits; 0 or less does nothing.
    void showDocument(int docId);
    // Writes back pending edits and shows the idle page.
    void showNothing();
    int shownDocId() const override { return m_shownDocId; }
    int shownFormat() const { return m_shownFormat; }
    QUrl shownUrl() const;
    // The cabinet closed: its documents stop being served.
    void forgetCabinet();
    QWebEngineView *browser();
    QPlainTextEdit *textPage() const { return m_text; }
    DesignEditor *designer();
    // The text selected in the active page; empty when there is none.
    QString selectedText() const override;

    // The modes. Each writes back what the page it leaves holds.
    Page currentPage() const { return Page(currentIndex()); }
    void browse();
    void source();
    void design();
    bool editPending() const { return m_editPending; }
    // Writes the edits of the text or design page into the document they belong to; true when
    // the cabinet changed. Errors are shown.
    bool saveEdits();
    // After an explicit save on the text or design page: what is typed next is written back too.
    void keepEditing() { m_editPending = currentPage() != BrowsePage; }

    int zoom() const { return m_zoom; }
    void setZoom(int step);
    bool isLoading() const { return m_loading; }
    void stop();
    // The find bar over the active page.
    void showFindBar();
    // The next hit of the find bar's text, or else of the words marked in the shown document.
    void findNext(bool backward);
    // Marks WORDS (separated by blanks) in the document shown now, on the browse and text
    // pages, as it was found by a search; the next document shown is unmarked.
    void markWords(const QString &words);
    QString markedText() const { return m_markDocId == m_shownDocId ? m_markText : QString(); }

    // Edit commands where the keyboard is in one of the pane's web pages; false when it is not.
    bool routeEdit(EditCommand command) override;
    bool canEdit(EditCommand command) const override;
    bool holds(const QWidget *widget) const override { return widget == this || isAncestorOf(widget); }

    // The program's own "save as" is in progress (the profile accepts that download only).
    bool savingPage() const { return m_savingPage; }
    void setSavingPage(bool on) { m_savingPage = on; }
    void applyScriptSetting();

Q_SIGNALS:
    void documentShown(int docId);
    // A link to ADDRESS not in the cabinet was followed while automatic download is on: the
    // capture side queues it (titled TITLE) in the default folder.
    void captureRequested(const QString &address, const QString &title);

private:
    QWebEngineProfile *profile();
    bool followLink(const QUrl &url, int type, bool isMainFrame);
    // Fills the text page from the cabinet unless it holds the shown document already.
    void loadText();
    void writeLateEdit(int docId, const QString &html);
    QWebEngineView *activeView() const;
    void showError(const QString &message);
    // The marks of markWords on the text page, and the first word's hits on the browse page.
    void applyMarks();
    void markInBrowser(int attempt);

    PanelContext &m_context;
    QWidget *m_placeholder;
    QWidget *m_browsePage = nullptr;
    QWebEngineView *m_browser = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findText = nullptr;
    QPlainTextEdit *m_text;
    DesignEditor *m_designer = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    DocSchemeHandler *m_scheme = nullptr;
    QUrl m_idleUrl;
    QUrl m_shownUrl;
    int m_cabinet = 0;          // changes with every cabinet opened, so old addresses go dead
    int m_shownDocId = 0;
    int m_shownFormat = -1;
    int m_textDocId = 0;        // the document the text page is for
    bool m_textLoaded = false;  // the text page holds it (it is filled when first shown)
    bool m_editPending = false;
    bool m_changedSinceShown = false;
    bool m_loading = false;
    bool m_leaving = false;     // the user clicked a link out of the shown page; it is loading
    bool m_savingPage = false;
    int m_zoom = 2;
    QStringList m_markWords;    // the words marked in m_markDocId
    QString m_markText;         // the word F3 goes to without the find bar
    int m_markDocId = 0;
};

} // namespace kestrum::ui
