/*
 * Gives the document list its commands. It registers the document, label and view actions on the
 * shared action table, fills the Doc and View menus and the list's context menu, and wires each
 * list view it serves to inline rename, drag, Delete, double-click and change notices. Two views
 * at most are served: the panel's own, and a second one set by addList. Every command works on
 * active(), which returns the second view only while its page is in front. Writing commands run
 * through guarded(), then announce the changed or removed ids on the context's notice, whose
 * signals bring each wired view up to date in follow().
 */
#include "DocCommands.h"

#include "DocListPanel.h"
#include "DocListProxy.h"
#include "DocListView.h"
#include "EditCommands.h"
#include "capture/CaptureWay.h"
#include "capture/DownloadTask.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/DocumentNotice.h"
#include "common/LanguageWalker.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "dialogs/DocPostilDialog.h"
#include "dialogs/DocPropertyDialog.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

namespace kestrum::ui {

DocCommands::DocCommands(PanelContext &context, DocListPanel &panel)
    : QObject(&panel)
    , m_context(context)
    , m_panel(panel)
{
    // The order matters: buildMenus runs last because it looks up by name the actions that
    // registerActions and registerEditCommands have just added.
    wire(panel.view());
    registerActions();
    registerEditCommands(context, panel);
    buildMenus();
}

DocListView &DocCommands::active() const
{
    // The second view counts only when it has been set and its page is in front; otherwise
    // commands act on the panel's own view.
    if (m_second && PanelContext::inFront(m_secondPage))
        return *m_second;
    return *m_panel.view();
}

QList<int> DocCommands::selectedDocIds() const
{
    return active().selectedDocIds();
}

void DocCommands::selectDoc(int docId)
{
    active().selectDoc(docId);
}

void DocCommands::wire(DocListView *view)
{
    // An inline title edit is stored through rename(), and the proxy gets back whether the store
    // took it.
    view->proxy().renameHook = [this](int docId, const QString &text) { return rename(docId, text); };
    view->proxy().dragHook = [this, view] { return documentsMimeData(m_context, view->selectedDocIds()); };
    connect(view, &DocListView::deletePressed, this, [this] { m_context.actions().trigger(QStringLiteral("cmDocDel")); });
    connect(
        view, &QAbstractItemView::doubleClicked, this, [this] { m_context.actions().trigger(QStringLiteral("cmWinBrowVisible")); });
    connect(view, &QWidget::customContextMenuRequested, this, &DocCommands::showContextMenu);
    // Selection changes and removed rows re-evaluate which actions are enabled.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, &m_context.actions(), &ActionTable::scheduleUpdate);
    connect(&view->rows(), &QAbstractItemModel::rowsRemoved, &m_context.actions(), &ActionTable::scheduleUpdate);
    // The view is the context object of these connections, so they end together with that view.
    connect(&m_context.notice(), &DocumentNotice::documentsChanged, view,
        [this, view](const QList<int> &ids) { follow(view, ids, false); });
    connect(&m_context.notice(), &DocumentNotice::documentsRemoved, view,
        [this, view](const QList<int> &ids) { follow(view, ids, true); });
}

// Brings one view in line with a notice: removed ids are dropped from its rows; changed ids are
// read again from the cabinet; and, in the panel's own folder view, rows whose document now lies
// in another folder are taken out.
void DocCommands::follow(DocListView *view, const QList<int> &docIds, bool removed)
{
    TDocListModel &rows = view->rows();
    if (removed) {
        // Removals are applied even when no cabinet is open, since nothing has to be read.
        rows.removeDocs(docIds);
        return;
    }
    if (!m_context.cabinetOpen())
        return;
    QList<int> ids = docIds;
    // An empty id list stands for every row currently held by this view.
    if (ids.isEmpty()) {
        for (int row = 0; row < rows.count(); ++row)
            ids.append(rows.item(row).docId);
    }
    try {
        DocFunctions::refreshRows(m_context.connection(), rows, ids);
    } catch (const Error &e) {
        // The command itself succeeded; a list that cannot read its rows again keeps them.
        DebugLog::writeLineNoThrow(e.message());
        return;
    }
    // Only the panel's own view, when it shows a real folder, prunes moved documents. For example,
    // a document moved from folder 5 to folder 7 while folder 5 is shown leaves that list, but the
    // second view keeps it.
    if (view != m_panel.view() || m_panel.folderId() <= 0)
        return;
    QList<int> moved;
    for (int id : std::as_const(ids)) {
        const int row = rows.rowOfDoc(id);
        if (row >= 0 && rows.item(row).dirId != m_panel.folderId())
            moved.append(id);
    }
    rows.removeDocs(moved);
}

// Only one second view is kept: a later call replaces it, although the earlier view stays wired.
void DocCommands::addList(DocListView *view, QWidget *page)
{
    m_second = view;
    m_secondPage = page;
    wire(view);
}

void DocCommands::guarded(const std::function<void()> &work)
{
    m_context.runGuarded(work);
}

void DocCommands::registerActions()
{
    // These are the enabled-state predicates of the actions below; each asks active() at the time
    // it is evaluated.
    auto selected = [this] { return active().hasSelection(); };
    auto firstIsHtml = [this] {
        const TDocItemData *d = active().firstSelected();
        // The reload commands are enabled only when the first selected document has format 1.
        return d && d->format == 1;
    };
    auto canStep = [this](bool forward) {
        // With no current row, stepping is enabled whenever there are rows. Otherwise, with 10
        // rows and the current row at 9, Next is disabled and Previous enabled.
        return [this, forward] {
            const DocListView &v = active();
            const int rows = v.model()->rowCount();
            const QModelIndex current = v.currentIndex();
            if (!current.isValid())
                return rows > 0;
            return forward ? current.row() < rows - 1 : current.row() > 0;
        };
    };
    auto hasPaneText = [this] { return active().hasSelection() && !paneSelectedText().isEmpty(); };
    auto reportShown = [this] { return active().reportView(); };
    ActionTable &a = m_context.actions();
    a.add({
        {QStringLiteral("cmDocRename"), QStringLiteral("重命名"), QStringLiteral("文档改名"), {}, {},
            [this] {
                if (const int id = firstSelectedDocId())
                    active().startRename(id);
            },
            selected},
        {QStringLiteral("cmDocDel"), QStringLiteral("删除"), QStringLiteral("删除文档"), {}, QStringLiteral("edit-delete"),
            [this] { guarded([this] { deleteSelected(); }); }, selected},
        {QStringLiteral("cmDocSetRead"), QStringLiteral("设置为已读"), QStringLiteral("将文档设置为已经阅读"), {},
            QStringLiteral("mail-mark-read"), [this] { guarded([this] { markRead(true); }); }, selected},
        {QStringLiteral("cmDocSetNotRead"), QStringLiteral("设置为未读"), QStringLiteral("将文档设置为没有阅读"), {},
            QStringLiteral("mail-mark-unread"), [this] { guarded([this] { markRead(false); }); }, selected},
        {QStringLiteral("cmDocNext"), QStringLiteral("下一个文档"), QStringLiteral("下一个文档"), {}, QStringLiteral("go-down"),
            [this] { step(true); }, canStep(true)},
        {QStringLiteral("cmDocPrevious"), QStringLiteral("上一个文档"), QStringLiteral("上一个文档"), {}, QStringLiteral("go-up"),
            [this] { step(false); }, canStep(false)},
        {QStringLiteral("cmDocReloadNew"), QStringLiteral("再次下载 (存为新文档) "), QStringLiteral("当做一个新文档重新下载"), {},
            {}, [this] { guarded([this] { reload(false); }); }, firstIsHtml},
        {QStringLiteral("cmDocReloadReplace"), QStringLiteral("重新下载 (替换原文档) "),
            QStringLiteral("重新下载本文档并覆盖原来的文档"), {}, QStringLiteral("view-refresh"),
            [this] { guarded([this] { reload(true); }); }, firstIsHtml},
        {QStringLiteral("cmDocProperty"), QStringLiteral("属性"), QStringLiteral("文档属性"), {},
            QStringLiteral("document-properties"), [this] { guarded([this] { showProperties(); }); }, selected},
        {QStringLiteral("cmDocPostil"), QStringLiteral("备注"), QStringLiteral("文档备注"), {}, {},
            [this] { guarded([this] { editNote(); }); }},
        {QStringLiteral("cmViewFrom"), QStringLiteral("打开原始文件"), QStringLiteral("打开原始文件"), {},
            QStringLiteral("internet-web-browser"), [this] { openSource(); }, selected},
        {QStringLiteral("cmViewDocList"), QStringLiteral("列表"), QStringLiteral("查看列表"), {},
            QStringLiteral("view-list-text"), [this] { active().setReportView(false); }, {},
            [reportShown] { return !reportShown(); }},
        {QStringLiteral("cmViewDocReport"), QStringLiteral("详细资料"), QStringLiteral("查看详细资料"), {},
            QStringLiteral("view-list-details"), [this] { active().setReportView(true); }, {}, reportShown},
        {QStringLiteral("cmEditSetTitle"), QStringLiteral("设置为标题"), QStringLiteral("将选择的内容设置为文档标题"), {}, {},
            [this] { guarded([this] { takeSelectedText(false); }); }, hasPaneText},
        {QStringLiteral("cmEditSetAuthor"), QStringLiteral("设置为作者"), QStringLiteral("将选择内容作为文档作者"), {}, {},
            [this] { guarded([this] { takeSelectedText(true); }); }, hasPaneText},
        {QStringLiteral("cmDocNewText"), QStringLiteral("新文档"), QStringLiteral("建立新文档"), {},
            QStringLiteral("document-new"), [this] { guarded([this] { newDocument(); }); },
            [this] { return m_context.cabinetOpen() && &active() == m_panel.view() && m_panel.folderId() > 0; }},
    });
    // One action per label index is created. Its caption starts as Label<n> and is replaced by
    // updateLabelCaptions.
    for (int n = 0; n < TGlobal::LabelCount; ++n) {
        QAction *label = a.add(TActionDef {QStringLiteral("cmLabel_%1").arg(n), QStringLiteral("Label%1").arg(n), {}, {}, {},
            [this, n] { guarded([this, n] { setLabel(n); }); }});
        LanguageWalker::markAsData(label); // named by the user's label table
    }
    updateLabelCaptions();
}

void DocCommands::updateLabelCaptions()
{
    // Without the global settings, the captions keep their Label<n> placeholders.
    if (!TGlobal::exists())
        return;
    for (int n = 0; n < TGlobal::LabelCount; ++n) {
        if (QAction *label = m_context.actions().action(QStringLiteral("cmLabel_%1").arg(n))) {
            QString name = TGlobal::instance().label(n).name;
            // Doubling '&' keeps a label such as "R&D" showing its ampersand instead of turning
            // the next letter into a mnemonic.
            label->setText(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
        }
    }
}

void DocCommands::buildMenus()
{
    // This submenu is shared by the Doc menu and the context menu; showContextMenu recognises it
    // by its object name.
    m_labels = new QMenu(QStringLiteral("标签"), m_context.dialogParent());
    m_labels->setObjectName(QStringLiteral("mnuLabel"));
    QStringList labels;
    for (int n = 0; n < TGlobal::LabelCount; ++n)
        labels << QStringLiteral("cmLabel_%1").arg(n);
    m_context.actions().fill(m_labels, labels);

    ActionTable &a = m_context.actions();
    if (QMenu *doc = m_context.menu(QStringLiteral("mnuDoc"))) {
        a.fill(doc,
            {QStringLiteral("cmDocNewText"), {}, QStringLiteral("cmDocRename"), QStringLiteral("cmDocDel"),
                QStringLiteral("cmDocProperty"), QStringLiteral("cmDocPostil"), {}, QStringLiteral("cmDocSetRead"),
                QStringLiteral("cmDocSetNotRead")});
        doc->addMenu(m_labels);
        a.fill(doc,
            {{}, QStringLiteral("cmDocPrevious"), QStringLiteral("cmDocNext"), {}, QStringLiteral("cmViewFrom"),
                QStringLiteral("cmDocReloadReplace"), QStringLiteral("cmDocReloadNew")});
    }
    if (QMenu *view = m_context.menu(QStringLiteral("mnuView"))) {
        a.fill(view, {QStringLiteral("cmViewDocList"), QStringLiteral("cmViewDocReport"), {}});
    }
}

void DocCommands::showContextMenu(const QPoint &pos)
{
    DocListView &view = active();
    // The context menu is not shown while a title is being edited.
    if (view.isEditing())
        return; // the title being typed keeps the right button for its own editing menu
    // Actions of the document pane join once that pane registers them.
    const QStringList names = {QStringLiteral("cmDocNewText"), QStringLiteral("cmDocSaveAs"), QStringLiteral("cmDocRename"),
        QStringLiteral("cmDocDel"), QStringLiteral("cmDocProperty"), {}, QStringLiteral("cmDocSetRead"),
        QStringLiteral("cmDocSetNotRead"), QStringLiteral("mnuLabel"), {}, QStringLiteral("cmViewFrom"),
        QStringLiteral("cmDocReloadReplace"), QStringLiteral("cmDocReloadNew"), QStringLiteral("cmDocToHtml"), QStringLiteral("cmDocPrint")};
    QMenu menu(&view);
    menu.setObjectName(QStringLiteral("pmDoc"));
    // An empty name becomes a separator and mnuLabel becomes the label submenu; names with no
    // registered action are skipped.
    for (const QString &name : names) {
        if (name.isEmpty())
            menu.addSeparator();
        else if (name == m_labels->objectName())
            menu.addMenu(m_labels);
        else if (QAction *action = m_context.actions().action(name))
            menu.addAction(action);
    }
    // Enabled states are refreshed at once, so the menu matches the selection it is opened on.
    m_context.actions().updateNow();
    menu.exec(view.viewport()->mapToGlobal(pos));
}

QString DocCommands::paneSelectedText() const
{
    const ShownDocument *pane = m_context.shownDocument();
    return pane ? pane->selectedText().trimmed() : QString();
}

int DocCommands::firstSelectedDocId() const
{
    const TDocItemData *d = active().firstSelected();
    return d ? d->docId : 0;
}

bool DocCommands::rename(int docId, const QString &text)
{
    const QString title = text.trimmed();
    // A blank title or an id ≤ 0 is refused without touching the cabinet.
    if (title.isEmpty() || docId <= 0)
        return false;
    bool done = false;
    guarded([&] {
        done = DocFunctions::renameDocument(m_context.connection(), docId, title);
        // The notice goes out whatever renameDocument returned, so the row is read again from the
        // store.
        refresh({docId});
    });
    return done;
}

void DocCommands::refresh(const QList<int> &docIds)
{
    m_context.notice().changed(docIds);
}

void DocCommands::deleteSelected()
{
    DocListView &view = active();
    const QList<int> rows = view.selectedDisplayRows();
    if (rows.isEmpty())
        return;
    // The row to land on: the first one left after the last deleted row, else the last one
    // left before it.
    QItemSelectionModel *selection = view.selectionModel();
    // For example, with 8 rows and rows 5, 6 and 7 selected, nothing follows row 7. The backward
    // search then skips rows 6 and 5 and lands on row 4's document.
    const int count = view.model()->rowCount();
    int landOn = 0;
    for (int r = rows.last() + 1; r < count && !landOn; ++r)
        if (!selection->isRowSelected(r, {}))
            landOn = view.docIdAt(view.model()->index(r, 0));
    for (int r = rows.last() - 1; r >= 0 && !landOn; --r)
        if (!selection->isRowSelected(r, {}))
            landOn = view.docIdAt(view.model()->index(r, 0));
    const QList<int> ids = view.selectedDocIds();
    // The documents are deleted before the notice, so follow() only drops rows and does not read
    // them again.
    DocFunctions::deleteDocuments(m_context.connection(), ids);
    m_context.notice().removed(ids);
    // If no row is left unselected, landOn stays 0, and the document pane is cleared instead of a
    // row being selected.
    if (landOn)
        view.selectDoc(landOn);
    else
        m_context.requestPaneCleared();
}

void DocCommands::markRead(bool read)
{
    const QList<int> ids = active().selectedDocIds();
    DocFunctions::markDocsRead(m_context.connection(), ids, read);
    refresh(ids);
}

void DocCommands::setLabel(int label)
{
    const QList<int> ids = active().selectedDocIds();
    DocFunctions::setDocsLabel(m_context.connection(), ids, label);
    refresh(ids);
}

// Moves one row from the first selected display row and clamps at the ends, so Next on the last
// row stays there. With nothing selected, Next goes to the first row and Previous to the last.
void DocCommands::step(bool forward)
{
    DocListView &view = active();
    const int count = view.model()->rowCount();
    if (count == 0)
        return;
    const QList<int> rows = view.selectedDisplayRows();
    int target;
    if (rows.isEmpty())
        target = forward ? 0 : count - 1;
    else
        target = qBound(0, rows.first() + (forward ? 1 : -1), count - 1);
    view.selectDoc(view.docIdAt(view.model()->index(target, 0)));
}

// Queues one download task per selected document, using its source address, title and folder.
// Replace passes the document's id so the task writes over it, while 0 asks for a new document.
// Resources are fetched and both caches are bypassed, and the page is rendered only if it was
// first captured as shown.
void DocCommands::reload(bool replace)
{
    TTaskList *tasks = m_context.taskList();
    if (!tasks || !m_context.data())
        return;
    DocListView &view = active();
    for (int id : view.selectedDocIds()) {
        const int row = view.rows().rowOfDoc(id);
        // A selected id with no row in this view's model is skipped.
        if (row < 0)
            continue;
        const TDocItemData &d = view.rows().item(row);
        TDownloadTask::Options o;
        o.url = d.source;
        o.title = d.title;
        o.folderId = d.dirId;
        o.docId = replace ? d.docId : 0;
        o.downloadResources = true;
        o.useBrowserCache = false;
        o.useCabinetCache = false;
        o.rendered = captureWayOf(m_context.connection(), d.docId) == CaptureWay::AsShown;   // the way it was captured
        // The task is created with the task list as its parent.
        new TDownloadTask(o, *m_context.data(), tasks); // the task list owns it and starts it in turn
    }
}

// Reads the first selected document's properties, shows them in the dialog and writes back the
// name, keywords, author and note. A document whose properties cannot be read raises an Error,
// which guarded() receives.
void DocCommands::showProperties()
{
    const int docId = firstSelectedDocId();
    if (!docId)
        return;
    Connection &c = m_context.connection();
    DocFunctions::TDocProperties p;
    if (!DocFunctions::readProperties(c, docId, &p))
        throw Error(langArg("ErrInner", {QStringLiteral("TfrmMain.cmDocPropertyExecute"), QStringLiteral("rs.Eof=true")}));
    TDocPropertyTexts t;
    t.name = p.name;
    t.format = p.format;
    t.size = TGlobal::sizeText(p.size);
    t.type = DocFunctions::formatName(p.format);
    t.location = p.location;
    // The stored times are OLE dates and are converted before being formatted.
    t.created = dateTimeText(fromOleDate(p.created));
    t.modified = dateTimeText(fromOleDate(p.modified));
    t.source = p.from;
    t.keywords = p.keyword;
    t.author = p.author;
    t.note = p.note;
    TfrmDocProperty dialog(t, m_context.dialogParent());
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    // A name cleared to blanks is not taken: a document is never left without a title.
    if (!dialog.name().trimmed().isEmpty())
        p.name = dialog.name();
    p.keyword = dialog.keywords();
    p.author = dialog.author();
    p.note = dialog.note();
    DocFunctions::writeProperties(c, docId, p); // only the fields that differ from what was read
    refresh({docId});
}

// Cancelling, or leaving the note unchanged, writes nothing and sends no notice.
void DocCommands::editNote()
{
    const int docId = firstSelectedDocId();
    if (!docId)
        return;
    DocFunctions::TDocProperties p;
    // As in showProperties, an unreadable document raises an Error for guarded() to handle.
    if (!DocFunctions::readProperties(m_context.connection(), docId, &p))
        throw Error(langArg("ErrInner", {QStringLiteral("TfrmMain.cmDocPostilExecute"), QStringLiteral("rs.Eof=true")}));
    TfrmDocPostil dialog(p.name, p.note, m_context.dialogParent());
    if (Dialogs::exec(dialog) != QDialog::Accepted || dialog.note() == p.note)
        return;
    DocFunctions::setDocNote(m_context.connection(), docId, dialog.note());
    refresh({docId});
}

void DocCommands::openSource()
{
    const TDocItemData *d = active().firstSelected();
    if (!d)
        return;
    // Cabinets travel between people: only web addresses go to the desktop's handler, never a
    // local file or another program's scheme.
    const QUrl url(d->source.trimmed());
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")))
        QDesktopServices::openUrl(url);
}

// Selected pane text sets the author of every selected document, but the title only of the first,
// through rename() with its trimming and blank check.
void DocCommands::takeSelectedText(bool asAuthor)
{
    const QString text = paneSelectedText();
    if (text.isEmpty())
        return;
    if (asAuthor) {
        const QList<int> ids = active().selectedDocIds();
        DocFunctions::setAuthor(m_context.connection(), ids, text);
        refresh(ids);
    } else if (const int id = firstSelectedDocId()) {
        rename(id, text);
    }
}

// The new document is appended straight to the panel's model, not announced through the notice. If
// its row cannot be read it is not appended, although selection of its id is still attempted.
void DocCommands::newDocument()
{
    const int folder = m_panel.folderId();
    if (folder <= 0)
        return;
    const int id = DocFunctions::newDocument(m_context.connection(), folder);
    TDocItemData d;
    if (DocFunctions::readItemOf(m_context.connection(), id, &d))
        m_panel.model().append(d);
    m_panel.view()->selectDoc(id);
}

} // namespace kestrum::ui
