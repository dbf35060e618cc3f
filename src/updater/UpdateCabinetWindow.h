#pragma once
// Mendle's window "Update Cabinet": the old cabinet's name, a browse button and "Update", which
// asks for the new cabinet's name and runs the migration with the progress window.

#include <QWidget>
#include <functional>

class QLineEdit;

namespace kestrum {

class UpdateCabinetWindow : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateCabinetWindow(QWidget *parent = nullptr);

    // Stand-ins for the modal dialogs, for tests: each one that is set answers instead of its
    // dialog. An empty file name is a cancelled dialog.
    struct DialogAnswers
    {
        std::function<QString()> openFileName;
        std::function<QString()> saveFileName;
        std::function<bool(const QString &question)> replace;
        std::function<void(const QString &message)> error;
        std::function<void(int count, int total, int percent)> progress;   // as the window shows it
    };
    static DialogAnswers &dialogAnswers();

private Q_SLOTS:
    void browse();
    void update();

private:
    QLineEdit *m_cabinet;
};

} // namespace kestrum
