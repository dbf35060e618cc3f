#pragma once
// The document pane (pnlMain's pages): shows the rendered document chosen in a list, or the idle
// page. Documents are rendered into a private folder of this run, one sub-folder per document,
// so no page ever sees another document's files; the folder is emptied when the cabinet closes
// and at exit. The web view is created on first use, so a window that never shows a document
// never starts the browser engine.

#include <QStackedWidget>
#include <QString>

class QWebEngineView;

namespace kestrum::ui {

class MainWindow;

class DocumentPane : public QStackedWidget
{
    Q_OBJECT
public:
    explicit DocumentPane(MainWindow &main);
    ~DocumentPane() override;

    // Renders and shows DOCID; 0 or less shows nothing.
    void showDocument(int docId);
    void showNothing();
    int shownDocId() const { return m_shownDocId; }
    QString shownFile() const { return m_shownFile; }
    // Removes what this run rendered (cabinet closed, exit).
    void forgetRendered();
    QWebEngineView *browser();
    // The text selected in the page shown; empty when there is none.
    QString selectedText() const;

Q_SIGNALS:
    void documentShown(int docId);

private:
    QString runFolder();

    MainWindow &m_main;
    QWebEngineView *m_browser = nullptr;
    QWidget *m_placeholder;
    QString m_runFolder;
    int m_shownDocId = 0;
    QString m_shownFile;
};

} // namespace kestrum::ui
