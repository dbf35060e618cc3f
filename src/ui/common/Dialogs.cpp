/*
 * Routes every message box, file dialog and custom dialog through one process-wide State. State
 * holds a first-in, first-out queue of answers (a button, a list of paths or a dialog handler),
 * the test-mode flag, the count of unanswered dialogs and the recorded texts. Each call first
 * takes the head of the queue if it is the kind it needs. If not, the call is refused in test
 * mode, which gives a cancel-like result and records it, or the real Qt dialog runs. Tests queue
 * answers with the queue functions and read the results back with takeShown and unanswered.
 */
#include "Dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QRegularExpression>
#include <deque>
#include <variant>

namespace kestrum::ui::Dialogs {

namespace {

using Answer = std::variant<Button, QStringList, std::function<int(QDialog &)>>;

struct State
{
    std::deque<Answer> queue;
    bool testMode = false;
    int unanswered = 0;
    QStringList shown;
};

State &state()
{
    // The static inside the function is created on first use and shared by every call.
    static State s;
    return s;
}

// The next queued answer of kind T, if the queue's head is one.
template <typename T>
bool takeAnswer(T *out)
{
    auto &q = state().queue;
    // A head of another kind is not consumed. For example, a file name queued before a question
    // leaves the question unanswered and the file name still waiting for the next file dialog.
    if (q.empty() || !std::holds_alternative<T>(q.front()))
        return false;
    *out = std::get<T>(q.front());
    q.pop_front();
    return true;
}

// In test mode a dialog without an answer is cancelled instead of blocking the test.
bool refuseUnanswered(const QString &what)
{
    if (!state().testMode)
        return false;
    // Refusals are counted and recorded, so a test can find a dialog it forgot to answer.
    ++state().unanswered;
    state().shown.append(QStringLiteral("unanswered: ") + what);
    qWarning("Dialogs: unanswered %s", qPrintable(what));
    return true;
}

Button box(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
           Buttons buttons, Button defaultButton)
{
    // Only tests read them back; a running program would keep every text for ever.
    if (state().testMode)
        state().shown.append(title + QLatin1Char('\n') + text);
    Button answer = QMessageBox::NoButton;
    if (takeAnswer(&answer))
        return answer;
    // The refusal picks Cancel when it is offered, else No, else Ok: Yes|No gives No, and Ok alone
    // gives Ok.
    if (refuseUnanswered(title + QLatin1Char(' ') + text))
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
             : buttons.testFlag(QMessageBox::No)     ? QMessageBox::No
                                                     : QMessageBox::Ok;
    QMessageBox mb(icon, title, text, buttons, parent);
    mb.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        mb.setDefaultButton(defaultButton);
    // exec returns the standard button that was clicked, as an int.
    return static_cast<Button>(mb.exec());
}

// A queued path list is returned as it is. A refusal returns an empty list, so the single-path
// callers get an empty string and read it as cancelled.
QStringList fileAnswer(const QString &what, const std::function<QStringList()> &ask)
{
    QStringList paths;
    if (takeAnswer(&paths))
        return paths;
    if (refuseUnanswered(what))
        return {};
    return ask();
}

} // namespace

Button question(QWidget *parent, const QString &title, const QString &text, Buttons buttons, Button defaultButton)
{
    return box(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

void information(QWidget *parent, const QString &title, const QString &text)
{
    box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void warning(QWidget *parent, const QString &title, const QString &text)
{
    box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void critical(QWidget *parent, const QString &title, const QString &text)
{
    box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return fileAnswer(caption, [&] {
        return QStringList{QFileDialog::getOpenFileName(parent, caption, dir, filter)};
    }).value(0);
}

QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QStringList paths = fileAnswer(caption, [&] {
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    });
    // Empty entries are dropped, so queueFileName("") acts as a cancel and returns an empty list.
    paths.removeAll(QString());
    return paths;
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    // Overwriting is asked by the commands themselves, in the program's own words.
    return fileAnswer(caption, [&] {
        return QStringList{QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                                        QFileDialog::DontConfirmOverwrite)};
    }).value(0);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                     QString *selectedFilter)
{
    const QStringList answer = fileAnswer(caption, [&] {
        // The dialog opens on the caller's current filter and reports the filter chosen in the
        // second element.
        QString chosen = selectedFilter ? *selectedFilter : QString();
        const QString path = QFileDialog::getSaveFileName(parent, caption, dir, filter, &chosen,
                                                          QFileDialog::DontConfirmOverwrite);
        return QStringList{path, chosen};
    });
    // An answer queued with only a path has one element, so selectedFilter stays as it was.
    if (selectedFilter && answer.size() > 1)
        *selectedFilter = answer.at(1);
    return answer.value(0);
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return fileAnswer(caption, [&] {
        return QStringList{QFileDialog::getExistingDirectory(parent, caption, dir)};
    }).value(0);
}

int exec(QDialog &dialog)
{
    std::function<int(QDialog &)> handler;
    // The handler's return value is stored as the dialog's result, so code that reads result()
    // afterwards sees it even if the handler also called accept or reject.
    if (takeAnswer(&handler)) {
        const int r = handler(dialog);
        dialog.setResult(r);
        return r;
    }
    // The dialog's objectName is what gets recorded, so dialogs without one cannot be told apart
    // in the record.
    if (refuseUnanswered(dialog.objectName()))
        return QDialog::Rejected;
    return dialog.exec();
}

// Fields are taken in name and pattern pairs, and an odd trailing name is dropped. For example,
// "Text (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*)".
QString qtFilter(const QString &windowsFilter)
{
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        // The name usually repeats the patterns in brackets: show the Linux ones.
        name.replace(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")), QString());
        filters.append(QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' '))));
    }
    return filters.join(QStringLiteral(";;"));
}

// Each queue function appends at the back, so answers are used in the order they were queued.
void queueAnswer(Button button) { state().queue.emplace_back(button); }
void queueFileName(const QString &path) { state().queue.emplace_back(QStringList{path}); }
void queueFileName(const QString &path, const QString &selectedFilter)
{
    state().queue.emplace_back(QStringList{path, selectedFilter});
}
void queueFileNames(const QStringList &paths) { state().queue.emplace_back(paths); }
void queueDialog(std::function<int(QDialog &)> handler) { state().queue.emplace_back(std::move(handler)); }
void setTestMode(bool on) { state().testMode = on; }

QStringList takeShown()
{
    // Returns the recorded texts and empties the record in one step.
    return std::exchange(state().shown, {});
}

int unanswered() { return state().unanswered; }

// Test mode is left as it is; only the queue, the record and the unanswered count are cleared.
void resetTestState()
{
    state().queue.clear();
    state().shown.clear();
    state().unanswered = 0;
}

} // namespace kestrum::ui::Dialogs
