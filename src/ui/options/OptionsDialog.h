#pragma once
// The options dialog (frmOptions): the user-facing settings on four pages (general, labels,
// download with the proxy, appearance). Nothing changes while it is open; OK checks the values,
// copies them into the settings, makes sure of the cabinet's default folder row while a cabinet
// is open, applies labels, skin and language, and writes the settings file.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kestrum::ui {

class AppearancePage;
class LabelPage;
class PanelContext;

class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OptionsDialog(PanelContext &context, QWidget *parent = nullptr);

    // Shows the appearance page first (the skin command).
    void showAppearance();
    void accept() override;

    // Opens the dialog modally; after OK the active list repaints with the new label colours.
    static void run(PanelContext &context, bool appearance);

private:
    QWidget *generalPage();
    QWidget *downloadPage();
    QWidget *proxyGroup();
    void load();
    // False (with a message shown) when a value would break capture.
    bool valuesUsable();
    void save();
    void applyProxyRule();
    void chooseDefaultFolder();

    PanelContext &m_context;
    QTabWidget *m_pages;
    QLineEdit *m_userName = nullptr;
    QSpinBox *m_readTimer = nullptr;
    QCheckBox *m_urlsSelect = nullptr;
    QCheckBox *m_splash = nullptr;
    QSpinBox *m_dailyReload = nullptr;
    LabelPage *m_labels = nullptr;
    QSpinBox *m_taskAmount = nullptr;
    QSpinBox *m_timeout = nullptr;
    QSpinBox *m_retryTimes = nullptr;
    QSpinBox *m_retrySpan = nullptr;
    QLineEdit *m_defaultFolder = nullptr;
    QPushButton *m_chooseFolder = nullptr;
    int m_defaultFolderId = 0;
    QCheckBox *m_autoSubDir = nullptr;
    QCheckBox *m_renderSingle = nullptr;
    QCheckBox *m_useProxy = nullptr;
    QLineEdit *m_proxy = nullptr;
    QLineEdit *m_proxyPort = nullptr;
    QCheckBox *m_proxyVerify = nullptr;
    QLineEdit *m_proxyUser = nullptr;
    QLineEdit *m_proxyPassword = nullptr;
    AppearancePage *m_appearance = nullptr;
};

// Wires the options and skin commands.
void installOptionsDialog(PanelContext &context);

} // namespace kestrum::ui
