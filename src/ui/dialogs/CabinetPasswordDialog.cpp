/*
 * Asks for the old password, a new one and its confirmation, and closes with OK only when the two
 * new entries agree and have no blanks at either end. The old field is enabled only when the
 * cabinet already has a password. Callers read the texts through oldPassword and newPassword once
 * the dialog is accepted.
 */
#include "CabinetPasswordDialog.h"

#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"
#include "core/Language.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

QLineEdit *passwordField(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    // The width is about 28 average characters, so it follows the font instead of a fixed pixel
    // count.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 28);
    return edit;
}

} // namespace

TfrmCabinetPassword::TfrmCabinetPassword(bool cabinetHasPassword, QWidget *parent)
    : QDialog(parent)
    , m_old(passwordField(QStringLiteral("edtOldPwd"), this))
    , m_new(passwordField(QStringLiteral("edtNewPwd"), this))
    , m_confirm(passwordField(QStringLiteral("edtConfirmPwd"), this))
{
    setObjectName(QStringLiteral("frmCabinetPassword"));
    setWindowTitle(QStringLiteral("设置文件柜口令"));
    // Only the new and confirm fields are capped at MaxPasswordLength; the old field takes any
    // length.
    m_new->setMaxLength(MaxPasswordLength);
    m_confirm->setMaxLength(MaxPasswordLength);
    // Disabled, the field takes the palette's disabled colours, readable in any theme.
    m_old->setEnabled(cabinetHasPassword);

    auto *form = new QFormLayout;
    const QList<QPair<QString, QPair<QString, QLineEdit *>>> rows = {
        {QStringLiteral("lblOldPwd"), {QStringLiteral("旧口令"), m_old}},
        {QStringLiteral("lblNewPwd"), {QStringLiteral("新口令"), m_new}},
        {QStringLiteral("lblConfirmPwd"), {QStringLiteral("确认新口令"), m_confirm}},
    };
    // Each caption is its field's buddy and also gives the field its accessible name, so both the
    // mnemonic and screen readers lead to the field.
    for (const auto &[name, row] : rows) {
        auto *label = new QLabel(row.first, this);
        label->setObjectName(name);
        label->setBuddy(row.second);
        row.second->setAccessibleName(row.first);
        form->addRow(label, row.second);
    }
    QDialogButtonBox *buttons = okCancel(this, QStringLiteral("确定"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    (cabinetHasPassword ? m_old : m_new)->setFocus();
    LanguageWalker::apply(this);
}

QString TfrmCabinetPassword::oldPassword() const
{
    return m_old->text();
}

QString TfrmCabinetPassword::newPassword() const
{
    return m_new->text();
}

void TfrmCabinetPassword::accept()
{
    const QString typed = m_new->text();
    // A mismatch keeps the dialog open and moves the keyboard to the confirm field for retyping.
    if (typed != m_confirm->text()) {
        Dialogs::information(this, lang("AppTitle"), lang("Str_30"));
        m_confirm->setFocus();
        return;
    }
    // The password prompt drops blanks at both ends, so such a cabinet could never be opened.
    if (typed != typed.trimmed()) {
        Dialogs::information(this, lang("AppTitle"), lang("MsgPwdBlanks"));
        m_new->setFocus();
        return;
    }
    // Only after both checks does the base accept close the dialog with Accepted.
    QDialog::accept();
}

} // namespace kestrum::ui
