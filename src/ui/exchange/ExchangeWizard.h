#pragma once
// What the export and import wizards share: the folder of the open cabinet they work on (chosen
// through the folder chooser), their commands in an action table of their own with buttons
// pointing at them, a directory field with a picker, and the run of an engine through the
// progress window. While an engine runs every command of the wizard is disabled.

#include "ExchangeRunner.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kestrum {
class Connection;
namespace cabvfs {
class PageKey;
}
}

namespace kestrum::ui {

class ActionTable;
class PanelContext;

class ExchangeWizard : public QDialog
{
    Q_OBJECT
public:
    // The folder of the open cabinet the wizard exports from or imports into; 0 for none.
    int folderId() const { return m_folderId; }
    void setFolder(int folderId);
    ActionTable &actions() const { return *m_actions; }
    bool isRunning() const { return m_runner->isRunning(); }

Q_SIGNALS:
    // An engine run ended and its error, if any, was shown.
    void runFinished(const QString &error, const kestrum::TExchangeCounts &counts);

protected:
    // NAME is the window's component name; FOLDERFIELD and FOLDERLABEL name the folder row.
    ExchangeWizard(PanelContext &context, const QString &name, const QString &folderField, const QString &folderLabel,
                   const QString &folderLabelText, QWidget *parent);

    PanelContext &context() const { return m_context; }
    // The folder row; the subclass adds its pages below it and calls finish().
    QVBoxLayout *frame() const { return m_frame; }
    void finish();

    // A button that runs the command NAME and follows its enabled state.
    QPushButton *commandButton(const QString &name, const QString &objectName, const QString &text);
    // The "..." button beside FIELD that opens a file or folder chooser.
    static QPushButton *browseButton(const QString &name, QLineEdit *field);
    // A path field with a "..." button opening the directory picker; FIELD receives the path.
    QWidget *directoryRow(const QString &fieldName, const QString &buttonName, QLineEdit **field);
    static bool isDirectory(const QLineEdit *field);
    // The path typed or picked, ending in "/".
    static QString directoryOf(const QLineEdit *field);

    // True when the wizard may start an engine now (a cabinet open, nothing running).
    bool idle() const;
    // Runs BODY on a worker through the progress window; AFTER runs once it ended (also after an
    // error, which is shown first), with the counts.
    void run(LongWork work, const QString &firstMessage, ExchangeRunner::Body body,
             std::function<void(const TExchangeCounts &)> after = {});

    // The open cabinet as a worker opens it: its path and key (null for a plain cabinet).
    QString openPath() const;
    std::shared_ptr<cabvfs::PageKey> openKey() const;

    void showError(const QString &text);
    void reject() override;   // not while an engine runs

private:
    void chooseFolder();

    PanelContext &m_context;
    ActionTable *m_actions;
    ExchangeRunner *m_runner;
    QVBoxLayout *m_frame;
    QLineEdit *m_folderText;
    int m_folderId = 0;
};

} // namespace kestrum::ui
