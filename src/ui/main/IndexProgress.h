#pragma once
// The status bar's view of the background full-text index build: a bar with how far it has got
// and a button that stops it or takes it up again. Small builds (the rows a few commits left
// queued) pass unseen; the bar appears for a cabinet whose index is being built from scratch.
// The builder is asked on a timer: the engine never calls into the window.

#include <QWidget>

class QProgressBar;
class QTimer;
class QToolButton;

namespace kestrum {
class TdmData;
}

namespace kestrum::ui {

class IndexProgress : public QWidget
{
    Q_OBJECT
public:
    explicit IndexProgress(TdmData &data, QWidget *parent = nullptr);

    // Builds of fewer rows stay hidden (tests lower it).
    void setVisibleFrom(qint64 rows) { m_visibleFrom = rows; }
    // Reads the builder's state now (the timer does every half second).
    void refresh();
    // Forgets a stopped build: the cabinet it belonged to is closed.
    void reset();

private:
    enum class State { Hidden, Running, Stopped };
    void toggle();
    // Shows STATE (hides for Hidden); the texts are read from the language file only here.
    void enter(State state);

    TdmData &m_data;
    QProgressBar *m_bar;
    QToolButton *m_button;
    QTimer *m_timer;
    State m_state = State::Hidden;
    qint64 m_visibleFrom = 500;
    qint64 m_resumedAt = 0;   // rows the builds before this one indexed
    qint64 m_lastTotal = 0;   // rows this build set out with
};

} // namespace kestrum::ui
