#pragma once
// The design page: a stored HTML document in an editable web view under the editor's tool band.
// The editor's commands run in a script world of their own, so they work while the page's own
// scripts are off. The view answers asynchronously, so the HTML is fetched after every click,
// key release and command and kept with the document it came from: an edit is always written
// into the document it was made in, even when it arrives after another document is shown.

#include <QString>
#include <QWidget>
#include <memory>

class QComboBox;
class QFontComboBox;
class QTimer;
class QToolBar;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrum::ui {

class DesignEditor : public QWidget
{
    Q_OBJECT
public:
    DesignEditor(QWebEngineProfile *profile, QWidget *parent = nullptr);

    // The tool band's two bars, for the pane to put its commands on.
    QToolBar *styleBar() const { return m_styleBar; }
    QToolBar *editBar() const { return m_editBar; }
    QWebEngineView *view() const { return m_view; }

    // Starts editing document DOCID, shown from URL.
    void load(int docId, const QUrl &url);
    // Stops editing: the view is emptied (late answers of the last document still count).
    void unload();
    int docId() const;
    bool isLoaded() const;

    // The HTML edited since it was loaded or last taken, with its document; false when nothing
    // changed.
    bool takeEdit(int *docId, QString *html);

    bool bold() const { return m_bold; }
    bool italic() const { return m_italic; }
    bool underline() const { return m_underline; }
    // Runs an editing command ("bold", "fontName", "foreColor", "undo", ...) on the selection.
    void exec(const QString &command, const QString &value = {});
    // Asks the view for its state and HTML now.
    void refresh();

Q_SIGNALS:
    // The style check marks may have changed.
    void stateChanged();
    // An edit of DOCID arrived after it stopped being edited here.
    void lateEdit(int docId, const QString &html);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Session;
    void finishSession();
    void loaded(bool ok);
    void received(const std::shared_ptr<Session> &session, const QVariant &answer);

    QToolBar *m_styleBar;
    QToolBar *m_editBar;
    QFontComboBox *m_fontName;
    QComboBox *m_fontSize;
    QWebEngineView *m_view;
    QTimer *m_refresh;
    std::shared_ptr<Session> m_session;
    QObject *m_watchedProxy = nullptr;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
};

} // namespace kestrum::ui
