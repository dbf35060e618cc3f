/*
 * A small tool window where the user picks an old cabinet, chooses a file name for the updated
 * one, and starts migrate. update connects MigrationHooks to Qt dialogs, a TfrmUpdateDB progress
 * window and a wait cursor, then reports any Error in a message box. dialogAnswers holds optional
 * replacements for the file dialogs, the replace question, progress and error reporting. When a
 * replacement is set it is used instead of the matching dialog; the password question has no
 * replacement.
 */
#include "UpdateCabinetWindow.h"

#include "Migration.h"
#include "core/Error.h"
#include "frmUpdateDB.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace kestrum {
namespace {

const QString CabinetFilter = QStringLiteral("Cabinet (*.cbt);;All Files (*)");

// The dialogs' default extension: a name typed without one gets ".cbt".
QString withDefaultExtension(const QString &name)
{
    // Example: "new" becomes "new.cbt", while "new.db" is kept as it is; an empty name stays
    // empty, so it still means the dialog was cancelled.
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QStringLiteral(".cbt");
}

} // namespace

UpdateCabinetWindow::UpdateCabinetWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_cabinet(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Update Cabinet"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);

    m_cabinet->setObjectName(QStringLiteral("txtCabinet"));
    m_cabinet->setMinimumWidth(280);
    auto *browseButton = new QPushButton(QStringLiteral("..."), this);
    browseButton->setObjectName(QStringLiteral("btnBrowse"));
    browseButton->setToolTip(QStringLiteral("Browser"));
    auto *updateButton = new QPushButton(QStringLiteral("Update"), this);
    updateButton->setObjectName(QStringLiteral("btnUpdate"));
    updateButton->setToolTip(QStringLiteral("Update Cabinet"));

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Cabinet:"), this));
    layout->addWidget(m_cabinet, 1);
    layout->addWidget(browseButton);
    layout->addWidget(updateButton);

    connect(browseButton, &QPushButton::clicked, this, &UpdateCabinetWindow::browse);
    connect(updateButton, &QPushButton::clicked, this, &UpdateCabinetWindow::update);
}

UpdateCabinetWindow::DialogAnswers &UpdateCabinetWindow::dialogAnswers()
{
    // A single function-local static shared by all windows, so setting a member affects every
    // later browse and update.
    static DialogAnswers answers;
    return answers;
}

void UpdateCabinetWindow::browse()
{
    const DialogAnswers &answers = dialogAnswers();
    const QString name = answers.openFileName
                             ? answers.openFileName()
                             : QFileDialog::getOpenFileName(this, QString(), m_cabinet->text(), CabinetFilter);
    // A cancelled dialog returns an empty name, and the field keeps its text.
    if (!name.isEmpty())
        m_cabinet->setText(name);
}

void UpdateCabinetWindow::update()
{
    const QString oldCabinet = m_cabinet->text().trimmed();
    // Surrounding whitespace is trimmed, and an empty field does nothing.
    if (oldCabinet.isEmpty())
        return;
    const DialogAnswers &answers = dialogAnswers();
    // Migrate asks the replace question itself, after its checks.
    const QString newCabinet = withDefaultExtension(
        answers.saveFileName ? answers.saveFileName()
                             : QFileDialog::getSaveFileName(this, QString(), QFileInfo(oldCabinet).absolutePath(),
                                                            CabinetFilter, nullptr, QFileDialog::DontConfirmOverwrite));
    if (newCabinet.isEmpty())
        return;

    // The lambdas capture progress by reference; the hooks run only inside migrate, while these
    // locals still exist.
    std::unique_ptr<TfrmUpdateDB> progress;
    MigrationHooks hooks;
    hooks.confirmReplace = [this, &answers](const QString &question) {
        if (answers.replace)
            return answers.replace(question);
        return QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    };
    hooks.askPassword = [this](const QString &cabinet, QString *password) {
        bool ok = false;
        *password = QInputDialog::getText(this, windowTitle(), QStringLiteral("Cabinet password:\n%1").arg(cabinet),
                                          QLineEdit::Password, QString(), &ok).trimmed();
        // A cancelled dialog returns false, which migrate reports as Declined. The typed password
        // is trimmed.
        return ok;
    };
    hooks.copyStarted = [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        progress = std::make_unique<TfrmUpdateDB>(this);
        progress->show();
        // repaint draws the window at once, because migrate does not let the event loop run to
        // paint it.
        progress->repaint();
    };
    hooks.progress = [&](int count, int total, int percent) {
        if (progress)
            progress->showProgress(count, total, percent);
        if (answers.progress)
            answers.progress(count, total, percent);
    };
    hooks.copyFinished = [&] {
        // Pairs with copyStarted: the progress window is destroyed and the override cursor set
        // there is restored.
        progress.reset();
        QApplication::restoreOverrideCursor();
    };

    try {
        // Declined and Cancelled outcomes are ignored; only an Error produces a message.
        migrate(oldCabinet, newCabinet, defaultTemplatePath(), hooks);
    } catch (const Error &e) {
        if (answers.error)
            answers.error(e.message());
        else
            QMessageBox::critical(this, windowTitle(), e.message());
    }
    // Whatever the outcome, the window comes back to the front after the dialogs and the progress
    // window.
    showNormal();
    raise();
    activateWindow();
}

} // namespace kestrum
