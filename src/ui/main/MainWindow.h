#pragma once
// The main window (frmMain): prepares itself in the program's start-up order, opens the current
// cabinet (creating "default.cbt" on first use) and shows its folder tree; closing saves the
// tree cache and closes the cabinet in order.

#include <QMainWindow>
#include <memory>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrum {
class TCabinetSession;
class TdmData;
class TFolderNode;
class TFolderTree;
}

namespace kestrum::ui {

class DialogPasswordPrompt;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Without a data module the window is only its frame (caption "Kestrum []").
    explicit MainWindow(TdmData *data = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The preparation steps that may fail: registry values, temporary folder, the current
    // cabinet opened. Errors are shown in a message box and the later steps skipped.
    void prepare();
    // Opens PATH as the cabinet of the window; throws kestrum::Error.
    void openCabinetFile(const QString &path);
    void closeCurrentCabinet();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showTree();
    void addNode(QTreeWidgetItem *parentItem, const TFolderNode *node);

    TdmData *m_data;
    std::unique_ptr<TFolderTree> m_tree;
    std::unique_ptr<TCabinetSession> m_session;
    std::unique_ptr<DialogPasswordPrompt> m_prompt;
    QTreeWidget *m_folders;
    QTimer *m_exitTimer;
    bool m_closePermitted = false;
};

} // namespace kestrum::ui
