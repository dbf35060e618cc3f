#pragma once
// The export wizard (frmExportWizard): one folder of the open cabinet, with every folder below
// it, written to a directory on disk or copied into a folder of another cabinet; or that folder
// (with or without the folders below it) or the documents selected in the list written to a web
// archive (.warc.gz).

#include "ExchangeWizard.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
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
    // The documents selected in the list when the wizard opened: the web archive page offers
    // them instead of the folder.
    void setSelectedDocuments(const QList<int> &docIds);

private:
    void exportToDisk();
    void exportToCabinet();
    QWidget *warcPage();
    bool warcReady() const;
    void chooseWarcFile();
    void exportToWarc();

    QTabWidget *m_pages;
    QLineEdit *m_dir = nullptr;
    CabinetChoice *m_cabinet;
    QLineEdit *m_warcFile = nullptr;
    QRadioButton *m_warcFolder = nullptr;
    QRadioButton *m_warcDocs = nullptr;
    QCheckBox *m_warcSubDirs = nullptr;
    QList<int> m_selectedDocs;
};

} // namespace kestrum::ui
