#pragma once
// Every modal question, message, file dialog and custom dialog of the windows goes through here,
// so tests can answer them: queue the answers before the command that asks, and the dialogs are
// never shown. Message texts are always plain text: titles and names read from cabinets and
// pages must never render as markup or links.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

namespace kestrum::ui::Dialogs {

using Button = QMessageBox::StandardButton;
using Buttons = QMessageBox::StandardButtons;

Button question(QWidget *parent, const QString &title, const QString &text,
                Buttons buttons = QMessageBox::Yes | QMessageBox::No, Button defaultButton = QMessageBox::NoButton);
void information(QWidget *parent, const QString &title, const QString &text);
void warning(QWidget *parent, const QString &title, const QString &text);
void critical(QWidget *parent, const QString &title, const QString &text);

// FILTER uses Qt's syntax ("文件柜 (*.cbt);;所有文件 (*)"). Empty when cancelled.
QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
// The same, telling which of FILTER's types the user chose (left as it was when none is told).
QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                     QString *selectedFilter);
QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);

// Runs a custom dialog modally (QDialog::exec) or hands it to the next queued handler.
int exec(QDialog &dialog);

// A Windows-style filter "Name|*.a;*.b|All|*.*" in Qt's syntax, "*.*" becoming "*".
QString qtFilter(const QString &windowsFilter);

// --- Test hooks ---------------------------------------------------------------------------
// Answers are used in the order queued, by whichever kind of dialog asks next.
void queueAnswer(Button button);                       // a question or message box
void queueFileName(const QString &path);               // a file or directory dialog; "" cancels
void queueFileName(const QString &path, const QString &selectedFilter);   // a save dialog's type too
void queueFileNames(const QStringList &paths);
// The handler gets the dialog after it is set up and before it would show; it can fill its
// controls and return QDialog::Accepted or Rejected (it may also call accept()/reject()).
void queueDialog(std::function<int(QDialog &)> handler);
// When on (the window tests turn it on), a dialog that asks with nothing queued is not shown:
// it is cancelled, and the call is recorded for the test to see.
void setTestMode(bool on);
// Texts of the boxes shown or recorded in test mode since the last call (title and text joined
// by "\n"); outside test mode nothing is kept.
QStringList takeShown();
// Dialogs that asked while nothing was queued in test mode.
int unanswered();
// Drops whatever is still queued and the counters.
void resetTestState();

} // namespace kestrum::ui::Dialogs
