#pragma once
// The page "搜索" of the list area: the standard search fields, the start, stop and save
// buttons, the link to the search dialog and the result list lstSearch. Choosing a result shows
// it in the document pane once the selection has settled, as in the folder's list, with the
// searched words marked. The words box searches as the user types, once typing pauses. The column
// layout lives in the settings section [lstSearch].

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kestrum {
class TDocListModel;
}

namespace kestrum::ui {

class DocListView;
class PanelContext;

class SearchPage : public QWidget
{
    Q_OBJECT
public:
    // The column layout is read from the settings file here and written back on destruction.
    explicit SearchPage(PanelContext &context, QWidget *parent = nullptr);
    ~SearchPage() override;

    TDocListModel &results() const { return *m_results; }
    DocListView *list() const { return m_list; }

    QString includeWords() const;
    QString excludeWords() const;
    bool contentToo() const;
    void setIncludeWords(const QString &text);
    void setExcludeWords(const QString &text);
    void setContentToo(bool on);

    // The buttons as a run needs them: start hidden and stop shown while RUNNING; TAKEFOCUS
    // moves the keyboard to the stop button (not while the user types).
    void setRunning(bool running, bool takeFocus = true);
    // The pause after a keystroke in the words box before the words are searched.
    static constexpr int kTypingPauseMs = 300;

Q_SIGNALS:
    void startRequested();    // Enter in a word field, or the start button
    void typingPaused();      // the words box was edited and typing has paused since
    void resultShown();       // a result was chosen and is shown in the document pane
    void stopRequested();
    void saveRequested();
    void dialogRequested();   // the link "高级检索..."
    void includeWordsEdited(const QString &text);
    void excludeWordsEdited(const QString &text);

private:
    void selectionSettled();

    PanelContext &m_context;
    TDocListModel *m_results;
    DocListView *m_list;
    QComboBox *m_words;
    QLineEdit *m_exclude;
    QCheckBox *m_content;
    QPushButton *m_start;
    QPushButton *m_stop;
    QPushButton *m_save;
    QTimer *m_settle;
    QTimer *m_typing;
};

} // namespace kestrum::ui
