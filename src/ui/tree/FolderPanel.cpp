#include "FolderPanel.h"

#include "main/MainWindow.h"
#include "store/FolderTree.h"

#include <QTimer>
#include <QTreeWidget>

namespace kestrum::ui {

FolderPanel::FolderPanel(MainWindow &main)
    : QObject(&main)
    , m_main(main)
    , m_view(new QTreeWidget)
    , m_settle(new QTimer(this))
{
    m_view->setObjectName(QStringLiteral("trvFavorite"));
    m_view->setHeaderHidden(true);
    m_settle->setSingleShot(true);
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, [this] { Q_EMIT currentFolderChanged(currentFolderId()); });
    connect(m_view, &QTreeWidget::currentItemChanged, m_settle, qOverload<>(&QTimer::start));
    connect(&m_main.folderTree(), &TFolderTree::resetDone, this, &FolderPanel::rebuild);
}

QWidget *FolderPanel::view() const
{
    return m_view;
}

int FolderPanel::currentFolderId() const
{
    QTreeWidgetItem *item = m_view->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void FolderPanel::selectFolder(int folderId)
{
    const auto items = m_view->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem *item : items) {
        if (item->data(0, Qt::UserRole).toInt() == folderId) {
            m_view->setCurrentItem(item);
            m_settle->stop();
            Q_EMIT currentFolderChanged(folderId);
            return;
        }
    }
}

void FolderPanel::selectFirst()
{
    if (QTreeWidgetItem *first = m_view->topLevelItem(0)) {
        first->setExpanded(true);
        m_view->scrollToItem(first);
        selectFolder(first->data(0, Qt::UserRole).toInt());
    }
}

void FolderPanel::rebuild()
{
    m_view->clear();
    for (const auto &node : m_main.folderTree().topLevelNodes())
        addNode(nullptr, node.get());
}

void FolderPanel::addNode(QTreeWidgetItem *parentItem, const TFolderNode *node)
{
    auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_view);
    item->setText(0, node->data.name);
    item->setData(0, Qt::UserRole, node->data.id);
    item->setExpanded(node->expanded);
    for (const auto &child : node->children())
        addNode(item, child.get());
}

} // namespace kestrum::ui
