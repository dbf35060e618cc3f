#pragma once
// The progress window shown while a copy routine runs: borderless, always on top, centred on
// the updater's window; repainted after every copied row, since the copy runs in this thread.

#include <QWidget>

class QLabel;
class QProgressBar;

namespace kestrum {

class TfrmUpdateDB : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmUpdateDB(QWidget *centreOn);
    void showProgress(int count, int total, int percent);

private:
    QLabel *m_percent;
    QLabel *m_count;
    QProgressBar *m_bar;
};

} // namespace kestrum
