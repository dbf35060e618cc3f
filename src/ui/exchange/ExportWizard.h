#pragma once
// The export wizard (frmExportWizard): one folder of the open cabinet, with every folder below
// it, written to a directory on disk or copied into a folder of another cabinet.

#include "ExchangeWizard.h"

class QLineEdit;
class QTabWidget;

namespace kestrum::ui {

class CabinetChoice;

class ExportWizard : public ExchangeWizard
{
    Q_OBJECT
public:
    // SOURCEFOLDER is the folder focused in the main tree, 0 for none.
    ExportWizard(PanelContext &context, int sourceFolder, QWidget *parent = nullptr);

    CabinetChoice &cabinet() const { return *m_cabinet; }

private:
    void exportToDisk();
    void exportToCabinet();

    QTabWidget *m_pages;
    QLineEdit *m_dir = nullptr;
    CabinetChoice *m_cabinet;
};

} // namespace kestrum::ui
