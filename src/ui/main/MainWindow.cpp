#include "MainWindow.h"

#include "dialogs/InputPwdDialog.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Paths.h"
#include "core/Registry.h"
#include "store/CabinetSession.h"
#include "store/FolderTree.h"
#include "store/dmData.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

namespace kestrum::ui {

MainWindow::MainWindow(TdmData *data, QWidget *parent)
    : QMainWindow(parent)
    , m_data(data)
    , m_tree(std::make_unique<TFolderTree>())
    , m_prompt(std::make_unique<DialogPasswordPrompt>(this))
    , m_folders(new QTreeWidget(this))
    , m_exitTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kestrum []"));
    resize(1000, 700);
    m_folders->setObjectName(QStringLiteral("trvFavorite"));
    m_folders->setHeaderHidden(true);
    setCentralWidget(m_folders);
    connect(m_tree.get(), &TFolderTree::resetDone, this, &MainWindow::showTree);

    // A close request is refused once and repeated 100 ms later, so work queued by the first
    // request (pending edits, running notices) finishes before the window goes.
    m_exitTimer->setInterval(100);
    m_exitTimer->setSingleShot(true);
    connect(m_exitTimer, &QTimer::timeout, this, [this] {
        m_closePermitted = true;
        close();
    });

    if (m_data) {
        m_session = std::make_unique<TCabinetSession>(*m_data, *m_tree);
        m_data->setPasswordPrompt(m_prompt.get());
    }
    if (TGlobal::exists())
        TGlobal::instance().setMainWindowHandle(winId());
}

MainWindow::~MainWindow()
{
    if (m_session)
        closeCurrentCabinet();
    if (m_data)
        m_data->setPasswordPrompt(nullptr);
    if (TGlobal::exists())
        TGlobal::instance().setMainWindowHandle(0);
}

void MainWindow::prepare()
{
    if (!m_session)
        return;
    try {
        RegistryKey machine(RegistryKey::LocalMachine);
        machine.setText(QStringLiteral("App Name"), QCoreApplication::applicationFilePath());
        machine.setText(QStringLiteral("App Path"), Paths::programDir());
        RegistryKey user;
        if (!user.hasValue(QStringLiteral("Default Folder ID")))
            user.setInteger(QStringLiteral("Default Folder ID"), 1);
        QDir().mkpath(Paths::tempDir());
        openCabinetFile(TCabinetSession::ensureCurrentCabinet());
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void MainWindow::openCabinetFile(const QString &path)
{
    m_session->openCabinetFile(path);
    setWindowTitle(TCabinetSession::caption(path));
    if (QTreeWidgetItem *first = m_folders->topLevelItem(0)) {
        m_folders->setCurrentItem(first);
        first->setExpanded(true);
    }
}

void MainWindow::closeCurrentCabinet()
{
    try {
        m_session->closeCurrentCabinet();
    } catch (const Error &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void MainWindow::showTree()
{
    m_folders->clear();
    for (const auto &node : m_tree->topLevelNodes())
        addNode(nullptr, node.get());
}

void MainWindow::addNode(QTreeWidgetItem *parentItem, const TFolderNode *node)
{
    auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_folders);
    item->setText(0, node->data.name);
    item->setData(0, Qt::UserRole, node->data.id);
    item->setExpanded(node->expanded);
    for (const auto &child : node->children())
        addNode(item, child.get());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closePermitted) {
        event->ignore();
        m_exitTimer->start();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace kestrum::ui
