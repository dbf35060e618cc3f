#pragma once
// Pieces the small dialogs share: the OK/Cancel row in the desktop's order, captions tied to
// their fields, and plain-text boxes that take tabs.

#include <QString>

class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace kestrum::ui {

// Buttons btnOK (default, accepts, showing OKTEXT) and btnCancel ("取消", rejects).
QDialogButtonBox *okCancel(QDialog *dialog, const QString &okText);
// A caption named NAME that gives its text to FIELD as its accessible name.
QLabel *buddyLabel(const QString &name, const QString &text, QWidget *field);
void addRow(QFormLayout *form, const QString &name, const QString &text, QWidget *field);
// Multi-line plain text that accepts tabs and scrolls vertically.
QPlainTextEdit *textBox(const QString &name, const QString &text);

} // namespace kestrum::ui
