/*
 * Turns link drops from other programs into capture tasks. offersLinks checks a drag for any of
 * the engine's drop formats. captureDroppedLinks copies those payloads, checks that a cabinet is
 * open and decodes them, then hands the result to captureDrop together with the selection dialog
 * and reports any links left out or refused. captureDroppedLinksLater copies the link formats and
 * runs the same capture from the event loop once the drop event has returned. LinkDropFilter
 * accepts such drags on a view's viewport and sends the drop through that deferred path.
 */
#include "LinkDrops.h"

#include "UrlsDialog.h"
#include "capture/CaptureRequests.h"
#include "capture/DropPayload.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/PanelContext.h"
#include "common/WindowText.h"
#include "core/Error.h"
#include "core/Global.h"
#include "store/FolderFunctions.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace kestrum::ui {

bool offersLinks(const QMimeData *mime)
{
    // A null MIME offers nothing; captureDroppedLinks relies on this check before it reads from
    // MIME.
    if (!mime)
        return false;
    const QStringList formats = dropFormats();
    return std::any_of(formats.begin(), formats.end(), [mime](const QString &f) { return mime->hasFormat(f); });
}

int captureDroppedLinks(PanelContext &context, const QMimeData *mime, int folderId, QWidget *parent)
{
    if (!offersLinks(mime))
        return 0;
    const QString caption = context.windowCaption();
    // The cabinet check comes after offersLinks, so a drag that carries no links never raises this
    // warning.
    if (!context.cabinetOpen() || !context.data() || !context.taskList()) {
        Dialogs::warning(parent, caption, windowText("frmSuspend", "MsgNoCabinet", QStringLiteral("没有打开的文件柜，不能下载。请先打开一个文件柜。")));
        return 0;
    }
    // Only the drop formats are read, each into its own entry keyed by format name; decodeDrop
    // works from these bytes, not from MIME.
    QHash<QString, QByteArray> payloads;
    for (const QString &format : dropFormats()) {
        if (mime->hasFormat(format))
            payloads.insert(format, mime->data(format));
    }
    const TDropContent drop = decodeDrop(payloads);
    if (drop.tooLarge) {
        Dialogs::warning(parent, caption, windowText("frmSuspend", "MsgDropTooLarge", QStringLiteral("拖放的内容太大，没有下载。")));
        return 0;
    }
    // A drop that decodes to nothing ends silently and makes no tasks.
    if (drop.isEmpty())
        return 0;

    // The URL selection dialog: for a selection when the user wants it, and for any drop of
    // many links whatever the setting.
    const LinkChooser choose = [parent](const QStringList &titles, const QStringList &addresses, int allLinks,
                                        bool &asShown) {
        UrlsDialog dialog(titles, addresses, allLinks, parent);
        if (Dialogs::exec(dialog) != QDialog::Accepted)
            return QList<int>();
        asShown = dialog.asShown();
        return dialog.checkedRows();
    };
    // With the setting off, or with no TGlobal, the first chooser passed is empty, so only the
    // second chooser, which is always passed, can open the dialog.
    const bool chooseSelections = TGlobal::exists() && TGlobal::instance().urlsSelectWindow;
    TDropResult result;
    try {
        // A positive folderId is used as it is; 0 or less falls back to captureFolder. Both this
        // lookup and captureDrop sit inside the try, so an Error from either one is shown and 0
        // tasks are returned.
        const int folder = folderId > 0 ? folderId : captureFolder(context.connection());
        result = captureDrop(drop, folder, *context.data(), *context.taskList(), chooseSelections ? choose : LinkChooser(), choose);
    } catch (const Error &e) {
        Dialogs::critical(parent, caption, e.message());
        return 0;
    }
    if (result.leftOut > 0) {
        // The text uses %1 twice and both take kMaxDropLinks; %2 takes the number of links left
        // out.
        Dialogs::information(parent, caption,
                             windowText("frmSuspend", "MsgDropLinksLeftOut", QStringLiteral("拖放的链接超过 %1 个，第 %1 个之后的 %2 个没有下载。"))
                                 .arg(kMaxDropLinks)
                                 .arg(result.leftOut));
    }
    if (!result.refused.isEmpty()) {
        QStringList shown;
        // At most the first 20 refused addresses are listed, each passed through
        // addressForDisplay.
        for (const QString &address : result.refused.mid(0, 20))
            shown << addressForDisplay(address);
        Dialogs::information(parent, caption,
                             windowText("frmSuspend", "MsgNotWebAddresses", QStringLiteral("只能下载 http: 和 https: 地址，以下地址没有下载："))
                                 + QLatin1Char('\n') + shown.join(QLatin1Char('\n')));
    }
    // Actions are refreshed after every capture that got this far, including one where every link
    // was refused.
    context.actions().scheduleUpdate();
    return int(result.tasks.size());
}

void captureDroppedLinksLater(PanelContext &context, const QMimeData *mime, int folderId, QWidget *parent)
{
    // MIME must not be null here. The copy keeps only the drop formats and is shared with the
    // queued call, so it outlives the drag's own data.
    auto copy = std::make_shared<QMimeData>();
    for (const QString &format : dropFormats()) {
        if (mime->hasFormat(format))
            copy->setData(format, mime->data(format));
    }
    // A zero-delay single shot runs after the drop event returns. With parent as the context
    // object, the call is dropped if parent is destroyed first. CONTEXT is captured by reference
    // and must outlive the queued call.
    QTimer::singleShot(0, parent, [&context, copy, folderId, parent] { captureDroppedLinks(context, copy.get(), folderId, parent); });
}

LinkDropFilter::LinkDropFilter(PanelContext &context, QWidget *viewport, FolderAt folderAt)
    : QObject(viewport)
    , m_context(context)
    , m_folderAt(std::move(folderAt))
{
    // The filter is parented to the viewport, so it is freed along with it.
    viewport->installEventFilter(this);
}

bool LinkDropFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Events other than drag enter, drag move and drop pass through unchanged.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto *drop = static_cast<QDropEvent *>(event);
    // A drag that started in this program (documents, folders) is the view's own business.
    if (drop->source() || !offersLinks(drop->mimeData()))
        return QObject::eventFilter(watched, event);
    // Drag enter and drag move must be accepted too, or no drop is delivered. Returning true keeps
    // the view from handling the drag itself.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // Without a FolderAt, 0 is passed and the capture folder is used.
        const int folder = m_folderAt ? m_folderAt(drop->position().toPoint()) : 0;
        captureDroppedLinksLater(m_context, drop->mimeData(), folder, m_context.dialogParent());
    }
    return true;
}

} // namespace kestrum::ui
