#pragma once
// Links dropped from a web browser, wherever they land (the drop window, the folder tree, the
// document list): read through the engine's payload rules and turned into capture tasks, with the
// URL selection dialog for a selection of several links when the user wants it. Drops while no
// cabinet is open, payloads too large to read and addresses that are not web addresses are
// refused with a message.

#include <QObject>
#include <QPoint>
#include <functional>

class QMimeData;
class QWidget;

namespace kestrum::ui {

class PanelContext;

// Whether MIME carries anything a link could be read from.
bool offersLinks(const QMimeData *mime);

// Captures the drop into FOLDERID, or into the capture folder when it is 0. Returns the number of
// tasks made. PARENT owns the messages and the selection dialog.
int captureDroppedLinks(PanelContext &context, const QMimeData *mime, int folderId, QWidget *parent);

// The same once the drop event has ended (the browser waits for it to end, so no dialog may run
// inside it); the link formats of MIME are copied first, as the drag's data goes with the event.
void captureDroppedLinksLater(PanelContext &context, const QMimeData *mime, int folderId, QWidget *parent);

// Lets VIEW (a folder tree or a document list) take link drops from other programs, capturing
// into the folder that FOLDERAT names for the drop position (0: the capture folder). Drags that
// start inside the program are left to the view.
class LinkDropFilter : public QObject
{
public:
    using FolderAt = std::function<int(const QPoint &viewportPos)>;
    LinkDropFilter(PanelContext &context, QWidget *viewport, FolderAt folderAt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PanelContext &m_context;
    FolderAt m_folderAt;
};

} // namespace kestrum::ui
