/*
 * Builds the password prompt and adapts it to IPasswordPrompt. DialogPasswordPrompt::ask runs a
 * modal TfrmInputPwd over its parent window and hands back the trimmed password only when the user
 * accepts.
 */
#include "InputPwdDialog.h"

#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum::ui {

TfrmInputPwd::TfrmInputPwd(const QString &message, QWidget *parent)
    : QDialog(parent)
    , m_message(new QLabel(message, this))
    , m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmInputPwd"));
    setWindowTitle(QStringLiteral("输入口令"));
    m_message->setObjectName(QStringLiteral("lblMessage"));
    LanguageWalker::markAsData(m_message);
    m_message->setTextFormat(Qt::PlainText);   // the message carries a cabinet's path
    m_message->setWordWrap(true);
    // Two lines: the request and the cabinet's path below it.
    m_message->setMinimumHeight(2 * m_message->fontMetrics().lineSpacing());
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);

    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("口令："), this);
    label->setObjectName(QStringLiteral("lblPassword"));
    label->setBuddy(m_password);
    // The field's accessible name is the caption's own text, so it reads the same as the visible
    // label.
    m_password->setAccessibleName(label->text());
    row->addWidget(label);
    row->addWidget(m_password);
    QDialogButtonBox *buttons = okCancel(this, QStringLiteral("确定"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addLayout(row);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    LanguageWalker::apply(this);
}

// Because of trimming, blanks at either end can never be part of a password entered here: "  abc "
// comes back as "abc".
QString TfrmInputPwd::password() const { return m_password->text().trimmed(); }

bool DialogPasswordPrompt::ask(const QString &message, QString &password)
{
    TfrmInputPwd dialog(message, m_parent);
    // Any result but Accepted, including Esc or closing the window, leaves PASSWORD untouched and
    // returns false.
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return false;
    password = dialog.password();
    return true;
}

} // namespace kestrum::ui
