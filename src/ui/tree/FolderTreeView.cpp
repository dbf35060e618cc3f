/*
 * Forwards key presses to FolderPanel::handleKey and falls back to QTreeView's handling only when
 * the panel declines. Drags are accepted only from this view for folders or from the widget named
 * "lstDoc" for documents, and every enter, move and drop is given its effect before QTreeView
 * handles it.
 */
#include "FolderTreeView.h"

#include "FolderPanel.h"
#include "FolderTreeModel.h"

#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace kestrum::ui {

void FolderTreeView::keyPressEvent(QKeyEvent *event)
{
    if (!m_panel.handleKey(event))
        QTreeView::keyPressEvent(event);
}

void FolderTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!fromOurSource(event)) {
        event->ignore();
        return;
    }
    QTreeView::dragEnterEvent(event);
}

void FolderTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!fromOurSource(event)) {
        event->ignore();
        return;
    }
    const Qt::DropAction wanted = effect(event);
    event->setDropAction(wanted);
    // The base handler may replace the drop action with the proposed one when it accepts, so the
    // chosen effect is set again afterwards.
    QTreeView::dragMoveEvent(event);
    if (event->isAccepted())
        event->setDropAction(wanted);
}

void FolderTreeView::dropEvent(QDropEvent *event)
{
    if (!fromOurSource(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(effect(event));
    QTreeView::dropEvent(event);
}

bool FolderTreeView::fromOurSource(const QDropEvent *event) const
{
    const QObject *source = event->source();
    if (event->mimeData()->hasFormat(FolderTreeModel::folderMimeType()))
        return source == this;
    return source && source->objectName() == QLatin1String("lstDoc");
}

Qt::DropAction FolderTreeView::effect(const QDropEvent *event)
{
    if (event->mimeData()->hasFormat(FolderTreeModel::folderMimeType()))
        return Qt::MoveAction;
    // Ctrl must be the only modifier: Ctrl+Shift, for example, gives a move.
    return event->modifiers() == Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction;
}

} // namespace kestrum::ui
