#include "DocListPanel.h"

#include "main/MainWindow.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>

namespace kestrum::ui {

DocListPanel::DocListPanel(MainWindow &main)
    : QObject(&main)
    , m_main(main)
    , m_model(new TDocListModel(this))
    , m_view(new QTreeView)
    , m_settle(new QTimer(this))
{
    m_view->setObjectName(QStringLiteral("lstDoc"));
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setModel(m_model);
    m_settle->setSingleShot(true);
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, [this] {
        if (const int id = focusedDocId())
            Q_EMIT documentToShow(id);
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, m_settle, qOverload<>(&QTimer::start));
}

DocListPanel::~DocListPanel() = default;

void DocListPanel::showFolder(int folderId)
{
    if (!m_main.cabinetOpen()) {
        clear();
        return;
    }
    DocFunctions::fillList(m_main.connection(), QStringLiteral("where FDirID=?1"), {folderId}, *m_model);
}

void DocListPanel::clear()
{
    m_model->clear();
}

QList<int> DocListPanel::selectedDocIds() const
{
    QList<int> ids;
    for (const QModelIndex &index : m_view->selectionModel()->selectedRows())
        ids.append(m_model->item(index.row()).docId);
    return ids;
}

int DocListPanel::focusedDocId() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_model->item(current.row()).docId : 0;
}

void DocListPanel::restoreState(const IniFile &)
{
}

void DocListPanel::saveState(IniFile &) const
{
}

} // namespace kestrum::ui
