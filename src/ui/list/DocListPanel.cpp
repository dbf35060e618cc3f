#include "DocListPanel.h"

#include "DocCommands.h"
#include "DocListView.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "main/MainWindow.h"
#include "pane/DocumentPane.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"
#include "tree/FolderPanel.h"

#include <QApplication>
#include <QTimer>

namespace kestrum::ui {

namespace {

const QString kSection = QStringLiteral("lstDoc");

} // namespace

DocListPanel::DocListPanel(MainWindow &main)
    : QObject(&main)
    , m_main(main)
    , m_model(new TDocListModel(this))
    , m_view(new DocListView(*m_model, kSection))
    , m_settle(new QTimer(this))
    , m_read(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, &DocListPanel::selectionSettled);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, m_settle, qOverload<>(&QTimer::start));
    m_read->setObjectName(QStringLiteral("tmRead"));
    m_read->setSingleShot(true);
    connect(m_read, &QTimer::timeout, this, &DocListPanel::markShownRead);

    connect(m_view, &DocListView::leftPressed, this, [this] {
        QWidget *tree = m_main.folders().view();
        if (tree->isVisible())
            tree->setFocus(Qt::OtherFocusReason);
    });
    m_commands = new DocCommands(main, *this);
}

DocListPanel::~DocListPanel() = default;

void DocListPanel::showFolder(int folderId)
{
    m_read->stop();
    if (!m_main.cabinetOpen()) {
        clear();
        return;
    }
    m_view->resetSort();
    m_folderId = folderId;
    DocFunctions::fillList(m_main.connection(), QStringLiteral("where FDirID=?1"), {folderId}, *m_model);
}

void DocListPanel::clear()
{
    m_read->stop();
    m_folderId = 0;
    m_model->clear();
}

QList<int> DocListPanel::selectedDocIds() const
{
    return m_view->selectedDocIds();
}

int DocListPanel::focusedDocId() const
{
    return m_view->focusedDocId();
}

void DocListPanel::restoreState(const IniFile &ini)
{
    m_view->restoreState(ini, kSection);
    m_commands->updateLabelCaptions();
}

void DocListPanel::saveState(IniFile &ini) const
{
    m_view->saveState(ini, kSection);
}

void DocListPanel::selectionSettled()
{
    const int docId = focusedDocId();
    if (docId == 0)
        return;
    if (docId != m_main.pane().shownDocId())
        Q_EMIT documentToShow(docId);
    // A page that took the keyboard while loading gives it back, so the arrow keys go on
    // walking the list.
    QWidget *focus = QApplication::focusWidget();
    const bool lostToPane = !focus || focus == &m_main.pane() || m_main.pane().isAncestorOf(focus);
    if (!m_view->isEditing() && m_view->isVisible() && lostToPane)
        m_view->setFocus(Qt::OtherFocusReason);
    m_view->scrollTo(m_view->currentIndex());
}

void DocListPanel::documentShown(int docId)
{
    m_readDocId = docId;
    const int seconds = TGlobal::exists() ? TGlobal::instance().readTimer : 3;
    m_read->start(qMax(0, seconds) * 1000);
}

void DocListPanel::markShownRead()
{
    // The document that was shown, not whichever row has the focus by now.
    if (m_readDocId <= 0 || !m_main.cabinetOpen())
        return;
    try {
        DocFunctions::markDocsRead(m_main.connection(), {m_readDocId}, true);
        m_commands->refresh({m_readDocId});
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
}

} // namespace kestrum::ui
