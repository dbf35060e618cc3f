#pragma once
// The add-task dialog (frmTaskAdd): one address and title. It closes with OK only on a web
// address: one typed without a scheme gets "http://" in front, any other scheme is refused.

#include <QDialog>

class QLineEdit;

namespace kestrum::ui {

class TaskAddDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TaskAddDialog(QWidget *parent = nullptr);

    QString address() const { return m_address; }
    QString title() const { return m_title; }

    void accept() override;

    // What a refused ADDRESS is told with, here and wherever a link arrives.
    static QString notWebAddress(const QString &address);

private:
    QLineEdit *m_url;
    QLineEdit *m_titleEdit;
    QString m_address;
    QString m_title;
};

} // namespace kestrum::ui
