#pragma once
// The import wizard (frmImportWizard): files, a directory tree or a folder tree of another
// cabinet brought into a folder of the open cabinet.

#include "ExchangeWizard.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QTabWidget;

namespace kestrum::ui {

class CabinetChoice;

class ImportWizard : public ExchangeWizard
{
    Q_OBJECT
public:
    // TARGETFOLDER is the folder focused in the main tree, 0 for none.
    ImportWizard(PanelContext &context, int targetFolder, QWidget *parent = nullptr);

    CabinetChoice &cabinet() const { return *m_cabinet; }

private:
    QWidget *filesPage();
    QWidget *directoryPage();
    void addFiles();
    void removeSelected();
    void importFiles();
    void importDirectory();
    void importCabinet();

    QTabWidget *m_pages;
    QListWidget *m_files = nullptr;
    QLineEdit *m_dir = nullptr;
    QCheckBox *m_subDirs = nullptr;
    CabinetChoice *m_cabinet = nullptr;
};

} // namespace kestrum::ui
