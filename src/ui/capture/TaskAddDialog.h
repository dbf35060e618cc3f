#pragma once
// The add-task dialog (frmTaskAdd): one address and title. It closes with OK only on a web
// address: one typed without a scheme gets "http://" in front, any other scheme is refused. Its
// check box chooses capture as shown, checked as the settings say for single pages.

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace kestrum::ui {

class TaskAddDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TaskAddDialog(QWidget *parent = nullptr);

    QString address() const { return m_address; }
    QString title() const { return m_title; }
    // Captured as shown (a browser engine runs the page's scripts) rather than as sent.
    bool asShown() const;

    void accept() override;

    // What a refused ADDRESS is told with, here and wherever a link arrives.
    static QString notWebAddress(const QString &address);

private:
    QLineEdit *m_url;
    QLineEdit *m_titleEdit;
    QCheckBox *m_asShown;
    QString m_address;
    QString m_title;
};

} // namespace kestrum::ui
