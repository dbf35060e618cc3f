#pragma once
// The progress window of the exchange engines (frmExportDB): a borderless window on top of the
// main window with the message, the percentage, a bar, the document count and a Stop button.
// It belongs to one run and goes when the run ends, however it ends.

#include "exchange/ExchangeProgress.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrum::ui {

class ProgressWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent);

    // The bar at done x 100 / total documents, "%d%", "%d/%d" and the message.
    void showProgress(const TExchangeCounts &counts, const QString &message);

Q_SIGNALS:
    void stopRequested();

protected:
    // Esc and the close button of a window manager that shows one stop the run, never hide the
    // window while the engine still works.
    void reject() override;

private:
    QLabel *m_message;
    QLabel *m_percent;
    QProgressBar *m_bar;
    QLabel *m_count;
    QPushButton *m_stop;
};

} // namespace kestrum::ui
