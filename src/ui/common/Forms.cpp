/*
 * Small factories that create an unparented form control, give it an objectName and set its first
 * state. The caller's layout takes ownership of the control. okCancel also wires its buttons to
 * the dialog's accept and reject. buddyLabel and addRow tie a label to its field, so the field's
 * accessible name matches the label's text.
 */
#include "Forms.h"

#include "LanguageWalker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kestrum::ui {

QLabel *label(const QString &name, const QString &text)
{
    auto *l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

QCheckBox *checkBox(const QString &name, const QString &text, bool checked)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QLineEdit *lineEdit(const QString &name, const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    // A placeholder also becomes the accessible name, for fields that have no label.
    if (!placeholder.isEmpty()) {
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(placeholder);
    }
    LanguageWalker::markAsData(edit);
    return edit;
}

QComboBox *comboBox(const QString &name, const QStringList &items)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

QSpinBox *spinBox(const QString &name, int low, int high)
{
    auto *box = new QSpinBox;
    box->setObjectName(name);
    // setRange keeps the current value inside low and high, so the box starts clamped to that
    // range.
    box->setRange(low, high);
    return box;
}

// Unlike the dialog-local helper in the URL dialog, this leaves Qt's auto-default behaviour as it
// is.
QPushButton *button(const QString &name, const QString &text)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

QDialogButtonBox *okCancel(QDialog *dialog, const QString &okText)
{
    // The button box is parented to the dialog, and OK is made the default so Enter accepts.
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
    // The buddy lets the label's mnemonic move the focus to the field.
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
}

void addRow(QFormLayout *form, const QString &name, const QString &text, QWidget *field)
{
    // The row label doubles as the field's accessible name, through buddyLabel.
    form->addRow(buddyLabel(name, text, field), field);
}

QPlainTextEdit *textBox(const QString &name, const QString &text)
{
    auto *box = new QPlainTextEdit(text);
    box->setObjectName(name);
    // Tab stays inside the text box instead of moving the focus, and the vertical scroll bar is
    // always shown.
    box->setTabChangesFocus(false);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

} // namespace kestrum::ui
