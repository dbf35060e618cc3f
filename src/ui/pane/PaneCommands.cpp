/*
 * Defines the document pane's commands in the shared action table, then places them in the frame's
 * menus, the document tool bar and the design editor's bands. Each definition gives a name,
 * captions, an icon and lambdas for running it and for its enabled and checked state. These
 * lambdas hold plain pointers to the pane and the context, so neither may be destroyed while the
 * actions can still run. fillPaneMenus and fillDesignBand find actions by name, so they come after
 * registerPaneCommands. The three mode commands share one group, and each reads its checked state
 * from the pane's current page.
 */
#include "PaneCommands.h"

#include "DesignEditor.h"
#include "DocumentPane.h"
#include "common/ActionTable.h"
#include "common/Dialogs.h"
#include "common/DocumentNotice.h"
#include "common/PanelContext.h"
#include "core/Global.h"
#include "store/DocFunctions.h"

#include <QAction>
#include <QColorDialog>
#include <QMenu>
#include <QToolBar>
#include <QWebEngineView>

namespace kestrum::ui {

namespace {

// This is true only for shown formats 0 and 1: browse and source are enabled then, while edit
// needs format 1 alone.
bool textOrHtml(const DocumentPane &pane)
{
    return pane.shownFormat() == 0 || pane.shownFormat() == 1;
}

} // namespace

void registerPaneCommands(PanelContext &context, DocumentPane &pane)
{
    DocumentPane *p = &pane;
    PanelContext *m = &context;
    ActionTable &a = context.actions();
    // page(which) yields a checked test for one mode, so each mode command reports whether the
    // pane is on its own page right now.
    const auto page = [p](DocumentPane::Page which) { return [p, which] { return p->currentPage() == which; }; };
    // This gates every command of the editor's bands, so they are enabled only while the design
    // page is current.
    const auto editing = [p] { return p->currentPage() == DocumentPane::DesignPage; };
    a.add({
        {.name = QStringLiteral("cmDocBrowse"), .caption = QStringLiteral("浏览文档"), .hint = QStringLiteral("浏览文档"),
         .icon = QStringLiteral("document-preview"), .run = [p] { p->browse(); }, .enabled = [p] { return textOrHtml(*p); },
         .checked = page(DocumentPane::BrowsePage), .group = QStringLiteral("grpDocMode")},
        {.name = QStringLiteral("cmDocEdit"), .caption = QStringLiteral("编辑"), .hint = QStringLiteral("编辑文档"),
         .icon = QStringLiteral("document-edit"), .run = [p] { p->design(); }, .enabled = [p] { return p->shownFormat() == 1; },
         .checked = page(DocumentPane::DesignPage), .group = QStringLiteral("grpDocMode")},
        {.name = QStringLiteral("cmDocSource"), .caption = QStringLiteral("源码"), .hint = QStringLiteral("编辑文档源码"),
         .icon = QStringLiteral("text-html"), .run = [p] { p->source(); }, .enabled = [p] { return textOrHtml(*p); },
         .checked = page(DocumentPane::TextPage), .group = QStringLiteral("grpDocMode")},
        {.name = QStringLiteral("cmDocSave"), .caption = QStringLiteral("保存"), .hint = QStringLiteral("保存文档"),
         .shortcut = QKeySequence::Save, .icon = QStringLiteral("document-save"),
         .run = [p, m] {
             // The page is read before saving, so keepEditing runs only when the save started on
             // the text or design page.
             const bool stillEditing = p->currentPage() != DocumentPane::BrowsePage;
             // A change notice naming the shown document goes out only when saveEdits reports that
             // the cabinet changed and a cabinet is still open.
             if (p->saveEdits() && m->cabinetOpen())
                 m->notice().changed({p->shownDocId()});
             // Saving does not end the editing: later changes are written back too.
             if (stillEditing)
                 p->keepEditing();
         }},
        {.name = QStringLiteral("cmDocSaveAs"), .caption = QStringLiteral("另存为..."), .hint = QStringLiteral("文档另存为"),
         .icon = QStringLiteral("document-save-as"), .run = [p, m] { saveSelectedAs(*m, *p); },
         .enabled = [m] { return m->cabinetOpen(); }},
        {.name = QStringLiteral("cmDocPrint"), .caption = QStringLiteral("打印"), .hint = QStringLiteral("打印文档"),
         .shortcut = QKeySequence::Print, .icon = QStringLiteral("document-print"), .run = [p, m] { printShown(*m, *p); }},
        {.name = QStringLiteral("cmDocPrinterSetup"), .caption = QStringLiteral("打印机设置"), .hint = QStringLiteral("打印机设置"),
         .icon = QStringLiteral("document-page-setup"), .run = [m] { setUpPage(*m); }},
        {.name = QStringLiteral("cmViewScript"), .caption = QStringLiteral("允许脚本"), .hint = QStringLiteral("允许脚本"),
         .run = [p] {
             // The flag is flipped before applyScriptSetting so that it reads the new value.
             TGlobal::instance().allowScript = !TGlobal::instance().allowScript;
             p->applyScriptSetting();
             // A reload happens only when a document is shown and the view exists, so the page
             // takes the new setting at once.
             if (p->shownDocId() > 0 && p->browser())
                 p->browser()->reload();
         },
         .enabled = [] { return TGlobal::exists(); },
         .checked = [] { return TGlobal::exists() && TGlobal::instance().allowScript; }},
        {.name = QStringLiteral("cmViewStop"), .caption = QStringLiteral("停止"), .hint = QStringLiteral("停止"),
         .shortcut = QKeySequence(Qt::Key_Escape), .icon = QStringLiteral("process-stop"), .run = [p] { p->stop(); },
         .enabled = [p] { return p->isLoading(); }},
        {.name = QStringLiteral("cmIEFontSizeZoomIn"), .caption = QStringLiteral("放大"), .shortcut = QKeySequence::ZoomIn,
         .icon = QStringLiteral("zoom-in"), .run = [p] { p->setZoom(p->zoom() + 1); },
         .enabled = [p] { return p->zoom() < DocumentPane::kZoomSteps - 1; }},
        {.name = QStringLiteral("cmIEFontSizeZoomOut"), .caption = QStringLiteral("缩小"), .shortcut = QKeySequence::ZoomOut,
         .icon = QStringLiteral("zoom-out"), .run = [p] { p->setZoom(p->zoom() - 1); }, .enabled = [p] { return p->zoom() > 0; }},
        {.name = QStringLiteral("cmEditFind"), .caption = QStringLiteral("查找"), .hint = QStringLiteral("在文档中查找"),
         .shortcut = QKeySequence::Find, .icon = QStringLiteral("edit-find"), .run = [p] { p->showFindBar(); },
         .enabled = [p] { return p->shownDocId() > 0; }},
        {.name = QStringLiteral("cmEditFindNext"), .caption = QStringLiteral("查找下一个"), .hint = QStringLiteral("查找下一个"),
         .shortcut = QKeySequence::FindNext, .icon = QStringLiteral("go-down"), .run = [p] { p->findNext(false); },
         .enabled = [p] { return p->shownDocId() > 0; }},
        {.name = QStringLiteral("cmEditFindPrevious"), .caption = QStringLiteral("查找上一个"), .hint = QStringLiteral("查找上一个"),
         .shortcut = QKeySequence::FindPrevious, .icon = QStringLiteral("go-up"), .run = [p] { p->findNext(true); },
         .enabled = [p] { return p->shownDocId() > 0; }},
    });
    const QStringList sizes = {QStringLiteral("最小"), QStringLiteral("较小"), QStringLiteral("中"), QStringLiteral("较大"), QStringLiteral("最大")};
    // Registered from the largest step down, each named cmIEFontSize plus its tag. Tag 2 gives
    // cmIEFontSize2, the only one with Ctrl+0, which is also the pane's starting zoom. Zoom in
    // stops below 4 and zoom out at 0, so steps stay within 0 to kZoomSteps - 1. sizes is indexed
    // by tag, so it needs kZoomSteps entries.
    for (int tag = DocumentPane::kZoomSteps - 1; tag >= 0; --tag) {
        a.add(TActionDef{.name = QStringLiteral("cmIEFontSize%1").arg(tag), .caption = sizes.at(tag),
            .shortcut = tag == 2 ? QKeySequence(Qt::CTRL | Qt::Key_0) : QKeySequence(), .run = [p, tag] { p->setZoom(tag); },
            .checked = [p, tag] { return p->zoom() == tag; }, .group = QStringLiteral("grpFontSize")});
    }

    // The editor's tool band.
    const auto style = [p](const QString &command) {
        // designer() is called when the command runs, not when it is registered; the command name
        // goes to the editor's exec unchanged.
        return [p, command] { p->designer()->exec(command); };
    };
    // The bold, italic and underline checks test the page first, so the designer is asked for its
    // state only while the design page is current.
    a.add({
        {.name = QStringLiteral("cmHEUndo"), .caption = QStringLiteral("Undo"), .hint = QStringLiteral("Undo"),
         .icon = QStringLiteral("edit-undo"), .run = style(QStringLiteral("undo")), .enabled = editing},
        {.name = QStringLiteral("cmHERedo"), .caption = QStringLiteral("Redo"), .hint = QStringLiteral("Redo"),
         .icon = QStringLiteral("edit-redo"), .run = style(QStringLiteral("redo")), .enabled = editing},
        {.name = QStringLiteral("cmHEFind"), .caption = QStringLiteral("Find"), .hint = QStringLiteral("Find"),
         .icon = QStringLiteral("edit-find"), .run = [p] { p->showFindBar(); }, .enabled = editing},
        {.name = QStringLiteral("cmHEBold"), .caption = QStringLiteral("Bold"), .hint = QStringLiteral("Bold"),
         .icon = QStringLiteral("format-text-bold"), .run = style(QStringLiteral("bold")), .enabled = editing,
         .checked = [p] { return p->currentPage() == DocumentPane::DesignPage && p->designer()->bold(); }},
        {.name = QStringLiteral("cmHEItalic"), .caption = QStringLiteral("Italic"), .hint = QStringLiteral("Italic"),
         .icon = QStringLiteral("format-text-italic"), .run = style(QStringLiteral("italic")), .enabled = editing,
         .checked = [p] { return p->currentPage() == DocumentPane::DesignPage && p->designer()->italic(); }},
        {.name = QStringLiteral("cmHEUnderline"), .caption = QStringLiteral("Underline"), .hint = QStringLiteral("Underline"),
         .icon = QStringLiteral("format-text-underline"), .run = style(QStringLiteral("underline")), .enabled = editing,
         .checked = [p] { return p->currentPage() == DocumentPane::DesignPage && p->designer()->underline(); }},
        {.name = QStringLiteral("cmHEFontColor"), .caption = QStringLiteral("Font Color"), .hint = QStringLiteral("Font Color"),
         .icon = QStringLiteral("format-text-color"),
         .run = [p, m] {
             QColorDialog dialog(m->dialogParent());
             dialog.setObjectName(QStringLiteral("dlgFontColor"));
             // A color reaches the editor only if the dialog is accepted, and it goes as
             // QColor::name(), a "#rrggbb" string, with foreColor.
             if (Dialogs::exec(dialog) == QDialog::Accepted)
                 p->designer()->exec(QStringLiteral("foreColor"), dialog.selectedColor().name());
         },
         .enabled = editing},
    });
}

void fillPaneMenus(PanelContext &context)
{
    ActionTable &a = context.actions();
    // Each menu and the tool bar is filled only when the context has it; the pane's entries follow
    // a separator after whatever is already there.
    if (QMenu *doc = context.menu(QStringLiteral("mnuDoc"))) {
        doc->addSeparator();
        a.fill(doc, {QStringLiteral("cmDocBrowse"), QStringLiteral("cmDocEdit"), QStringLiteral("cmDocSource"), {},
                        QStringLiteral("cmDocSave"), QStringLiteral("cmDocSaveAs"), {}, QStringLiteral("cmDocPrint"),
                        QStringLiteral("cmDocPrinterSetup")});
    }
    if (QMenu *edit = context.menu(QStringLiteral("mnuEdit"))) {
        edit->addSeparator();
        a.fill(edit, {QStringLiteral("cmEditFind"), QStringLiteral("cmEditFindNext"), QStringLiteral("cmEditFindPrevious")});
    }
    if (QMenu *view = context.menu(QStringLiteral("mnuView"))) {
        view->addSeparator();
        a.fill(view, {QStringLiteral("cmViewScript"), QStringLiteral("cmViewStop")});
        // A new submenu is added on every call, so calling this twice leaves two size menus; it
        // lists the steps from 4 down to 0, then the relative zoom commands.
        QMenu *sizes = view->addMenu(QStringLiteral("文字大小"));
        sizes->setObjectName(QStringLiteral("mnuFontSize"));
        a.fill(sizes, {QStringLiteral("cmIEFontSize4"), QStringLiteral("cmIEFontSize3"), QStringLiteral("cmIEFontSize2"),
                          QStringLiteral("cmIEFontSize1"), QStringLiteral("cmIEFontSize0"), {},
                          QStringLiteral("cmIEFontSizeZoomIn"), QStringLiteral("cmIEFontSizeZoomOut")});
    }
    if (QToolBar *bar = context.toolBar(QStringLiteral("tlbDoc"))) {
        bar->addSeparator();
        // The tool bar takes three mode commands, save and stop, in that order.
        for (const QString &name : {QStringLiteral("cmDocBrowse"), QStringLiteral("cmDocEdit"), QStringLiteral("cmDocSource"),
                 QStringLiteral("cmDocSave"), QStringLiteral("cmViewStop")})
            bar->addAction(a.action(name));
    }
}

// Bold, italic and underline go on the editor's style bar, and the rest on its edit bar. The
// actions are the table's own, so their enabled and checked state is the same wherever they
// appear.
void fillDesignBand(PanelContext &context, DesignEditor &editor)
{
    ActionTable &a = context.actions();
    for (const QString &name : {QStringLiteral("cmHEBold"), QStringLiteral("cmHEItalic"), QStringLiteral("cmHEUnderline")})
        editor.styleBar()->addAction(a.action(name));
    for (const QString &name : {QStringLiteral("cmHEUndo"), QStringLiteral("cmHERedo"), QStringLiteral("cmHEFind"),
             QStringLiteral("cmHEFontColor")})
        editor.editBar()->addAction(a.action(name));
}

} // namespace kestrum::ui
