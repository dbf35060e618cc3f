/*
 * Builds the frame the export and import wizards share: a read-only folder row with a chooser at
 * the top, the subclass's pages beneath it, and a close row that finish() adds. Commands live in
 * the wizard's own action table, and their enabled predicates lean on idle(). For that reason
 * every change of folder, path field or runner state asks the table to re-evaluate. run() starts
 * one engine at a time on the ExchangeRunner and attaches a single-use handler to its finished
 * signal. That handler shows the error, calls the caller's follow-up and re-evaluates the
 * commands. Subclasses add their pages, then call finish() and setFolder().
 */
#include "ExchangeWizard.h"

#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "core/Error.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "tree/FolderChooser.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum::ui {

// The frame layout is installed on the dialog itself, and the folder row is its first entry, so
// pages a subclass adds later land beneath it. The runner's finished signal also schedules an
// update, so the commands follow the runner state when an engine ends.
ExchangeWizard::ExchangeWizard(PanelContext &context, const QString &name, const QString &folderField,
                               const QString &folderLabel, const QString &folderLabelText, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_actions(new ActionTable(this))
    , m_runner(new ExchangeRunner(this))
    , m_frame(new QVBoxLayout(this))
    , m_folderText(new QLineEdit)
{
    setObjectName(name);
    m_folderText->setObjectName(folderField);
    // Read-only, so the folder can change only through chooseFolder() or setFolder(), which keep
    // m_folderId and the shown path together.
    m_folderText->setReadOnly(true);
    // Marked as data, like the "..." button, so the language pass leaves the path as it is.
    LanguageWalker::markAsData(m_folderText);
    QLabel *label = buddyLabel(folderLabel, folderLabelText, m_folderText);
    QPushButton *choose = browseButton(folderField + QStringLiteral("Choose"), m_folderText);
    connect(choose, &QPushButton::clicked, this, &ExchangeWizard::chooseFolder);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    // Stretch factor 1 gives the field all spare width between the label and the button.
    row->addWidget(m_folderText, 1);
    row->addWidget(choose);
    m_frame->addLayout(row);
    connect(m_runner, &ExchangeRunner::finished, m_actions, &ActionTable::scheduleUpdate);
}

// The close row is added last, so it sits below whatever pages the subclass put into frame().
// updateNow then sets every command's enabled state, because the widgets their predicates read
// exist by now.
void ExchangeWizard::finish()
{
    auto *close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    // Close goes through reject(), which keeps the dialog open while an engine runs.
    connect(close, &QPushButton::clicked, this, &ExchangeWizard::reject);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    m_frame->addLayout(row);
    resize(480, 420);
    m_actions->updateNow();
}

// Clears first, so a non-positive id, a closed cabinet or a failed path lookup all leave no folder
// (0) rather than a stale one. The id is stored only after folderPath succeeded; if it throws, the
// error is shown and the id stays 0.
void ExchangeWizard::setFolder(int folderId)
{
    m_folderId = 0;
    m_folderText->clear();
    if (folderId > 0 && m_context.cabinetOpen()) {
        try {
            m_folderText->setText(folderPath(m_context.connection(), folderId));
            m_folderId = folderId;
        } catch (const Error &e) {
            showError(e.message());
        }
    }
    m_actions->scheduleUpdate();
}

// Unlike setFolder, a cancelled chooser keeps the previous folder; only a confirmed choice
// replaces both id and path.
void ExchangeWizard::chooseFolder()
{
    if (!m_context.cabinetOpen())
        return;
    int id = 0;
    QString path;
    if (FolderChooser::chooseFolder(this, m_context.folderTree(), &id, &path, &m_context.connection())) {
        m_folderId = id;
        m_folderText->setText(path);
    }
    m_actions->scheduleUpdate();
}

QPushButton *ExchangeWizard::browseButton(const QString &name, QLineEdit *field)
{
    auto *button = new QPushButton(QStringLiteral("..."));
    button->setObjectName(name);
    // Copies the field's accessible name as it is at this moment, so the field should be named
    // before the button is made.
    button->setAccessibleName(field->accessibleName());
    LanguageWalker::markAsData(button);   // "..." is a sign, not a text to translate
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The button only mirrors the action. Its enabled state is copied now and again on every
// QAction::changed, and a click goes through the table's trigger by name.
QPushButton *ExchangeWizard::commandButton(const QString &name, const QString &objectName, const QString &text)
{
    QAction *action = m_actions->action(name);
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setEnabled(action->isEnabled());
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    connect(button, &QPushButton::clicked, this, [this, name] { m_actions->trigger(name); });
    return button;
}

// Every edit schedules an update because predicates such as isDirectory(m_dir) read the text. The
// picker starts in the typed directory when it exists, otherwise in the home directory. A
// cancelled picker returns an empty string and leaves the field unchanged.
QWidget *ExchangeWizard::directoryRow(const QString &fieldName, const QString &buttonName, QLineEdit **field)
{
    auto *row = new QWidget;
    auto *edit = new QLineEdit;
    edit->setObjectName(fieldName);
    LanguageWalker::markAsData(edit);
    edit->setAccessibleName(fieldName);
    edit->setClearButtonEnabled(true);
    connect(edit, &QLineEdit::textChanged, m_actions, &ActionTable::scheduleUpdate);
    QPushButton *browse = browseButton(buttonName, edit);
    connect(browse, &QPushButton::clicked, this, [this, edit] {
        const QString start = isDirectory(edit) ? edit->text() : QDir::homePath();
        const QString dir = Dialogs::existingDirectory(this, windowTitle(), start);
        if (!dir.isEmpty())
            edit->setText(QDir::toNativeSeparators(dir));
    });
    auto *layout = new QHBoxLayout(row);
    // Zero margins so the row lines up with the other widgets of the page.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    *field = edit;
    return row;
}

bool ExchangeWizard::isDirectory(const QLineEdit *field)
{
    const QString text = field->text().trimmed();
    // Blank text is rejected before QFileInfo is asked, so an empty field never counts as a
    // directory.
    return !text.isEmpty() && QFileInfo(text).isDir();
}

QString ExchangeWizard::directoryOf(const QLineEdit *field)
{
    // On Windows, C:\Data\out becomes C:/Data/out/, while a path already ending in / is kept. An
    // empty field yields just "/".
    QString dir = QDir::fromNativeSeparators(field->text().trimmed());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

bool ExchangeWizard::idle() const
{
    // A cabinet must be open, this wizard's runner idle, and the program-wide busy state clear, so
    // an engine cannot start while other long work is under way.
    return m_context.cabinetOpen() && !m_runner->isRunning() && !TBusyState::instance().isBusy();
}

QString ExchangeWizard::openPath() const
{
    return m_context.connection().path();
}

std::shared_ptr<cabvfs::PageKey> ExchangeWizard::openKey() const
{
    return m_context.connection().key();
}

void ExchangeWizard::run(LongWork work, const QString &firstMessage, ExchangeRunner::Body body,
                         std::function<void(const TExchangeCounts &)> after)
{
    // A stale button press while not idle returns silently instead of starting a second engine.
    if (!idle())
        return;
    // The connection handle sits in a shared_ptr that the handler itself captures, so the handler
    // can disconnect on its first call. Otherwise each run would leave a handler behind, and
    // earlier after callbacks would fire again on later runs.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_runner, &ExchangeRunner::finished, this,
                          [this, connection, after](const QString &error, const TExchangeCounts &counts) {
                              disconnect(*connection);
                              if (!error.isEmpty())
                                  showError(error);
                              if (after)
                                  after(counts);
                              // Order: the error is shown before after runs, then the commands are
                              // re-evaluated, and runFinished is emitted last.
                              m_actions->updateNow();
                              Q_EMIT runFinished(error, counts);
                          });
    try {
        m_runner->start(work, openPath(), firstMessage, std::move(body));
    } catch (const Error &e) {
        // When start throws, the handler is removed at once, so it cannot fire for a later run.
        disconnect(*connection);
        showError(e.message());
    }
    // Re-evaluated right after start, so the commands turn off while the runner is running, or
    // stay usable after a failed start.
    m_actions->updateNow();
}

void ExchangeWizard::showError(const QString &text)
{
    Dialogs::critical(this, m_context.windowCaption(), text);
}

void ExchangeWizard::reject()
{
    // Escape and the close button both end here; while the runner is running the dialog stays
    // open.
    if (!m_runner->isRunning())
        QDialog::reject();
}

} // namespace kestrum::ui
