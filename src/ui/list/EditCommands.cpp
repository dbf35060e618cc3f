/*
 * Routes the Copy, Cut, Paste and Select All actions to whatever has the keyboard: a focused text
 * field first, then the document pane, and only then the document list that holds the focus.
 * Documents are copied to the clipboard as the cabinet's own MIME payload, built from the selected
 * identifiers in selection order. Pasting creates new documents in the folder the panel shows and
 * appends their rows. registerEditCommands adds the four actions, with their enable checks, to the
 * action table and fills the edit menu.
 */
#include "EditCommands.h"

#include "DocListPanel.h"
#include "DocListView.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "core/Error.h"
#include "store/DocClipboard.h"
#include "store/DocFunctions.h"
#include "store/DocListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kestrum::ui {

namespace {

DocListView *focusedList()
{
    // Walks up the parents from the focus widget, so a focused child such as the rename editor
    // still finds its list.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto *list = qobject_cast<DocListView *>(w))
            return list;
    return nullptr;
}

// Text fields: the focused one when it is a line, rich or plain text editor.
bool routeToText(QWidget *focus, EditCommand command)
{
    // One generic lambda serves all three editor types, which share these four method names. It
    // reports every command as handled.
    auto apply = [command](auto *edit) {
        switch (command) {
        case EditCommand::Copy: edit->copy(); break;
        case EditCommand::Cut: edit->cut(); break;
        case EditCommand::Paste: edit->paste(); break;
        case EditCommand::SelectAll: edit->selectAll(); break;
        }
        return true;
    };
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return apply(line);
    if (auto *rich = qobject_cast<QTextEdit *>(focus))
        return apply(rich);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return apply(plain);
    return false;
}

bool textHasSelection(QWidget *focus, bool forCut)
{
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return line->hasSelectedText() && !(forCut && line->isReadOnly());
    if (auto *rich = qobject_cast<QTextEdit *>(focus))
        return rich->textCursor().hasSelection() && !(forCut && rich->isReadOnly());
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return plain->textCursor().hasSelection() && !(forCut && plain->isReadOnly());
    return false;
}

void pasteDocuments(PanelContext &context, DocListPanel &docs)
{
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    // Nothing happens without the document format on the clipboard, a shown folder (folderId above
    // 0) and an open cabinet.
    if (!clip || !clip->hasFormat(TKS_CB_DOC::mimeType()) || docs.folderId() <= 0 || !context.cabinetOpen())
        return;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QList<int> made
            = DocFunctions::pasteDocuments(context.connection(), docs.folderId(), clip->data(TKS_CB_DOC::mimeType()));
        for (int id : made) {
            TDocItemData d;
            // Each created identifier is read back into a row item and appended to the panel's
            // model; a document that cannot be read back gets no row.
            if (DocFunctions::readItemOf(context.connection(), id, &d))
                docs.model().append(d);
        }
        QApplication::restoreOverrideCursor();
    } catch (const Error &e) {
        // The wait cursor is popped on failure too, which keeps the override cursor stack
        // balanced.
        QApplication::restoreOverrideCursor();
        Dialogs::critical(context.dialogParent(), context.windowCaption(), e.message());
    }
}

} // namespace

QMimeData *documentsMimeData(PanelContext &context, const QList<int> &ids)
{
    if (ids.isEmpty() || !context.cabinetOpen())
        return nullptr;
    // The caller takes ownership; giving the object to the clipboard passes that ownership on.
    auto *data = new QMimeData;
    data->setData(TKS_CB_DOC::mimeType(), DocFunctions::clipboardPayload(context.connection(), ids));
    return data;
}

void route(PanelContext &context, DocListPanel &docs, EditCommand command)
{
    QWidget *focus = QApplication::focusWidget();
    ShownDocument *pane = context.shownDocument();
    // If a text field or the pane takes the command, routing stops; list handling runs only when
    // neither did.
    if (routeToText(focus, command) || (pane && pane->routeEdit(command)))
        return;
    DocListView *list = focusedList();
    switch (command) {
    case EditCommand::Copy:
        if (list) {
            if (QMimeData *data = documentsMimeData(context, list->selectedDocIds()))
                QGuiApplication::clipboard()->setMimeData(data);
        }
        break;
    case EditCommand::Cut: break;
    case EditCommand::Paste: pasteDocuments(context, docs); break;
    case EditCommand::SelectAll:
        if (list)
            list->selectAll();
        break;
    }
}

void registerEditCommands(PanelContext &context, DocListPanel &documents)
{
    PanelContext *m = &context;
    DocListPanel *docs = &documents;
    // The lambdas capture raw pointers to the context and the panel, so both must outlive the
    // registered actions.
    auto paneCan = [m](EditCommand command) {
        const ShownDocument *pane = m->shownDocument();
        return pane && pane->canEdit(command);
    };
    // run(command) builds the action's trigger, a closure that routes that one command when it
    // fires.
    auto run = [m, docs](EditCommand command) { return [m, docs, command] { route(*m, *docs, command); }; };
    // Copy is enabled for a focused list with a selection, for selected text in a focused field,
    // or for a pane that can copy. Paste and Select All are registered without a check.
    auto canCopy = [paneCan] {
        const DocListView *list = focusedList();
        return (list && list->hasSelection()) || textHasSelection(QApplication::focusWidget(), false)
            || paneCan(EditCommand::Copy);
    };
    // Cut looks only at text fields and the pane, so a focused list's selection does not enable
    // it.
    auto canCut = [paneCan] { return textHasSelection(QApplication::focusWidget(), true) || paneCan(EditCommand::Cut); };
    ActionTable &a = context.actions();
    a.add({
        {QStringLiteral("cmEditCopy"), QStringLiteral("拷贝"), QStringLiteral("拷贝"), QKeySequence::Copy,
            QStringLiteral("edit-copy"), run(EditCommand::Copy), canCopy},
        {QStringLiteral("cmEditCut"), QStringLiteral("剪切"), QStringLiteral("剪切"), QKeySequence::Cut,
            QStringLiteral("edit-cut"), run(EditCommand::Cut), canCut},
        {QStringLiteral("cmEditPaste"), QStringLiteral("粘贴"), QStringLiteral("粘贴"), QKeySequence::Paste,
            QStringLiteral("edit-paste"), run(EditCommand::Paste)},
        {QStringLiteral("cmEditSelectAll"), QStringLiteral("全选"), QStringLiteral("全选"), QKeySequence::SelectAll,
            QStringLiteral("edit-select-all"), run(EditCommand::SelectAll)},
    });
    a.fill(context.menu(QStringLiteral("mnuEdit")),
        {QStringLiteral("cmEditCopy"), QStringLiteral("cmEditCut"), QStringLiteral("cmEditPaste"),
            QStringLiteral("cmEditSelectAll"), {}, QStringLiteral("cmEditSetTitle"), QStringLiteral("cmEditSetAuthor")});
}

} // namespace kestrum::ui
