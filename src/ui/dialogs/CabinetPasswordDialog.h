#pragma once
// The cabinet password dialog (frmCabinetPassword): the old password and the new one twice. It
// keeps itself open until the two new fields agree and the new password can be typed again at
// the password prompt, which drops blanks at both ends.

#include <QDialog>

class QLineEdit;

namespace kestrum::ui {

class TfrmCabinetPassword : public QDialog
{
    Q_OBJECT
public:
    // Passwords are derived into keys (Argon2id), so length only adds strength; the bound only
    // keeps a pasted page out of the field.
    static constexpr int MaxPasswordLength = 64;

    // Without a password the old field is disabled: there is nothing to type.
    explicit TfrmCabinetPassword(bool cabinetHasPassword, QWidget *parent = nullptr);

    QString oldPassword() const;
    QString newPassword() const;   // as typed

    void accept() override;

private:
    QLineEdit *m_old;
    QLineEdit *m_new;
    QLineEdit *m_confirm;
};

} // namespace kestrum::ui
