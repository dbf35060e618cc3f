#pragma once
// Named controls for forms, so no dialog writes them again: each helper makes one control with
// its component name as objectName (language files and tests find it by that name). Also the
// OK/Cancel row in the desktop's order, captions tied to their fields, and plain-text boxes that
// take tabs.

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace kestrum::ui {

// A label named NAME.
QLabel *label(const QString &name, const QString &text);
// A check box named NAME.
QCheckBox *checkBox(const QString &name, const QString &text, bool checked = false);
// A one-line field for the user's data (never translated); a PLACEHOLDER, when given, shows
// while it is empty and is its accessible name.
QLineEdit *lineEdit(const QString &name, const QString &placeholder = QString());
// A drop-down list holding ITEMS.
QComboBox *comboBox(const QString &name, const QStringList &items);
// A number field from LOW to HIGH.
QSpinBox *spinBox(const QString &name, int low, int high);
// A push button named NAME.
QPushButton *button(const QString &name, const QString &text);

// Buttons btnOK (default, accepts, showing OKTEXT) and btnCancel ("取消", rejects).
QDialogButtonBox *okCancel(QDialog *dialog, const QString &okText);
// A caption named NAME that gives its text to FIELD as its accessible name.
QLabel *buddyLabel(const QString &name, const QString &text, QWidget *field);
void addRow(QFormLayout *form, const QString &name, const QString &text, QWidget *field);
// Multi-line plain text that accepts tabs and scrolls vertically.
QPlainTextEdit *textBox(const QString &name, const QString &text);

} // namespace kestrum::ui
