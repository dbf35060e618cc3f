/*
 * Drives the folder's document list. showFolder fills the model through the cabinet connection,
 * and a 300 ms single-shot timer, restarted on each current-row change, reports the row the
 * selection settles on as documentToShow. documentShown arms a second timer; when it fires, that
 * document is marked read and the lists are told through DocCommands. Rows for newly stored
 * documents are appended only when the list shows their folder and is in front. Engine errors on
 * these background paths go to the debug log rather than to a dialog.
 */
#include "DocListPanel.h"

#include "DocCommands.h"
#include "DocListView.h"
#include "common/PanelContext.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QApplication>
#include <QTimer>

namespace kestrum::ui {

namespace {

const QString kSection = QStringLiteral("lstDoc");

} // namespace

DocListPanel::DocListPanel(PanelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_model(new TDocListModel(this))
    , m_view(new DocListView(*m_model, kSection))
    , m_settle(new QTimer(this))
    , m_read(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, &DocListPanel::selectionSettled);
    // Every current-row change restarts the timer, so walking the list with the arrow keys shows
    // only the row it stops on, 300 ms after the last move.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, m_settle, qOverload<>(&QTimer::start));
    m_read->setObjectName(QStringLiteral("tmRead"));
    m_read->setSingleShot(true);
    connect(m_read, &QTimer::timeout, this, &DocListPanel::markShownRead);

    connect(m_view, &DocListView::leftPressed, &context, &PanelContext::requestTreeFocus);
    m_commands = new DocCommands(context, *this);
}

DocListPanel::~DocListPanel() = default;

void DocListPanel::showFolder(int folderId)
{
    // A pending read mark is dropped when the list changes, so a document shown only briefly
    // before switching folders stays unread.
    m_read->stop();
    if (!m_context.cabinetOpen()) {
        clear();
        return;
    }
    // The new fill keeps the cabinet's order, with no sort column carried over from the previous
    // folder.
    m_view->resetSort();
    m_folderId = folderId;
    DocFunctions::fillList(m_context.connection(), QStringLiteral("where FDirID=?1"), {folderId}, *m_model);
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
    const ShownDocument *pane = m_context.shownDocument();
    // The pane is asked to show a document only when the focused row differs from the one it
    // already shows, so settling back on the shown row does not load it again.
    if (docId != (pane ? pane->shownDocId() : 0))
        Q_EMIT documentToShow(docId);
    // A page that took the keyboard while loading gives it back, so the arrow keys go on
    // walking the list.
    QWidget *focus = QApplication::focusWidget();
    const bool lostToPane = !focus || (pane && pane->holds(focus));
    if (!m_view->isEditing() && m_view->isVisible() && lostToPane)
        m_view->setFocus(Qt::OtherFocusReason);
    m_view->scrollTo(m_view->currentIndex());
}

void DocListPanel::documentShown(int docId)
{
    m_readDocId = docId;
    // Without the global settings the delay is 3 seconds. A negative setting counts as 0, which
    // fires on the next pass of the event loop.
    const int seconds = TGlobal::exists() ? TGlobal::instance().readTimer : 3;
    m_read->start(qMax(0, seconds) * 1000);
}

void DocListPanel::documentStored(int docId, int folderId)
{
    if (!m_context.cabinetOpen() || m_folderId != folderId || !PanelContext::inFront(m_view))
        return;
    // A reload over a listed document adds no row.
    if (m_model->rowOfDoc(docId) >= 0)
        return;
    try {
        DocFunctions::appendRows(m_context.connection(), QStringLiteral("where FDocID=?1"), {docId}, *m_model);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
}

void DocListPanel::markShownRead()
{
    // The document that was shown, not whichever row has the focus by now.
    if (m_readDocId <= 0 || !m_context.cabinetOpen())
        return;
    try {
        DocFunctions::markDocsRead(m_context.connection(), {m_readDocId}, true);
        m_commands->refresh({m_readDocId});
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
}

} // namespace kestrum::ui
