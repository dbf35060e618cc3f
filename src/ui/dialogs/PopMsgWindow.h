#pragma once
// The please-wait window (frmPopMsg): one line of text in a borderless panel centred on its
// window, painted before a long piece of work that keeps the event loop from running.

#include <QWidget>

class QLabel;

namespace kestrum::ui {

class TfrmPopMsg : public QWidget
{
    Q_OBJECT
public:
    TfrmPopMsg(const QString &text, QWidget *over);

    // Shows the window and returns once it is on the screen and painted.
    void showNow();
    QString text() const;

private:
    QWidget *m_over;
    QLabel *m_text;
};

} // namespace kestrum::ui
