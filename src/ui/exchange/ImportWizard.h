#pragma once
// The import wizard (frmImportWizard): files, a directory tree, a folder tree of another
// cabinet or a web archive (WARC) brought into a folder of the open cabinet.

#include "ExchangeWizard.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;

namespace kestrum::ui {

class CabinetChoice;
class WarcImportRun;

class ImportWizard : public ExchangeWizard
{
    Q_OBJECT
public:
    // TARGETFOLDER is the folder focused in the main tree, 0 for none.
    ImportWizard(PanelContext &context, int targetFolder, QWidget *parent = nullptr);

    CabinetChoice &cabinet() const { return *m_cabinet; }
    // The web archive import under way or last run, null before the first.
    WarcImportRun *warcRun() const { return m_warcRun; }

protected:
    void reject() override;   // not while a web archive's pages are captured

private:
    QWidget *filesPage();
    QWidget *directoryPage();
    void addFiles();
    void removeSelected();
    void importFiles();
    void importDirectory();
    void importCabinet();
    QWidget *warcPage();
    void chooseWarcFile();
    void importWarc();
    void warcScanned();
    void warcEnded();

    QTabWidget *m_pages;
    QListWidget *m_files = nullptr;
    QLineEdit *m_dir = nullptr;
    QCheckBox *m_subDirs = nullptr;
    QCheckBox *m_fileInline = nullptr;
    QCheckBox *m_dirInline = nullptr;
    CabinetChoice *m_cabinet = nullptr;
    QLineEdit *m_warcFile = nullptr;
    QProgressBar *m_warcBar = nullptr;
    QPlainTextEdit *m_warcReport = nullptr;
    WarcImportRun *m_warcRun = nullptr;
};

} // namespace kestrum::ui
