#include "Forms.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kestrum::ui {

QDialogButtonBox *okCancel(QDialog *dialog, const QString &okText)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QLabel *buddyLabel(const QString &name, const QString &text, QWidget *field)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
}

void addRow(QFormLayout *form, const QString &name, const QString &text, QWidget *field)
{
    form->addRow(buddyLabel(name, text, field), field);
}

QPlainTextEdit *textBox(const QString &name, const QString &text)
{
    auto *box = new QPlainTextEdit(text);
    box->setObjectName(name);
    box->setTabChangesFocus(false);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

} // namespace kestrum::ui
