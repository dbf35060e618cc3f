#pragma once
// The cabinet password prompt (frmInputPwd): a message, one masked field, OK and Cancel.

#include "store/PasswordPrompt.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace kestrum::ui {

class TfrmInputPwd : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmInputPwd(const QString &message, QWidget *parent = nullptr);
    QString password() const;   // blanks at both ends removed

private:
    QLabel *m_message;
    QLineEdit *m_password;
};

// The data module asks through this; the dialog is centred on the given window.
class DialogPasswordPrompt : public IPasswordPrompt
{
public:
    explicit DialogPasswordPrompt(QWidget *parent) : m_parent(parent) {}
    bool ask(const QString &message, QString &password) override;

private:
    QWidget *m_parent;
};

} // namespace kestrum::ui
