// Save as and print of the document pane.
#include "DesignEditor.h"
#include "DocumentPane.h"
#include "PaneCommands.h"
#include "HtmlSaveTypes.h"
#include "common/Dialogs.h"
#include "common/Guarded.h"
#include "common/PanelContext.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "exchange/SingleFile.h"
#include "store/DocFunctions.h"
#include "store/DocServing.h"
#include "store/Rendering.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QWebEngineDownloadRequest>
#include <QWebEngineView>
#include <memory>

namespace kestrum::ui {

namespace {

// Margins of 19.05 mm on all four sides, portrait, until the user sets up the page otherwise.
QPageLayout &printLayout()
{
    // One layout is shared for the whole run by setUpPage, by printShown and by its PDF path. It
    // starts as A4 portrait, and only an accepted page set-up dialog replaces it.
    static QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(19.05, 19.05, 19.05, 19.05),
        QPageLayout::Millimeter);
    return layout;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces PATH only on commit. A failed open, a
    // short write (fewer bytes written than bytes.size()) or a failed commit leaves any existing
    // file as it was, and each of these throws an Error carrying the path and the file's error
    // text.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

QString filter(const char *nameKey, const QString &pattern)
{
    // Joins the name, the pattern and an every-file entry into one pipe-separated list for
    // Dialogs::qtFilter. For example, the text filter becomes the Str_20 text, "*.txt", the Str_2
    // text and "*.*".
    return Dialogs::qtFilter(lang(nameKey) + QLatin1Char('|') + pattern + QLatin1Char('|') + lang("Str_2") + QStringLiteral("|*.*"));
}

void saveOneAs(PanelContext &context, DocumentPane &pane, int docId)
{
    DocFunctions::TDocProperties props;
    DocServing::TServedDoc doc;
    // If either read fails, the save ends quietly and no dialog is shown.
    if (!DocFunctions::readProperties(context.connection(), docId, &props) || !DocServing::readDocument(context.connection(), docId, &doc))
        return;
    const QString base = safeFileName(props.name);
    QString path;
    // The stored format picks the route: 0 and 2 write the stored bytes unchanged, 1 offers the
    // HTML save types, and any other value saves nothing.
    switch (doc.format) {
    case 0:
        path = Dialogs::saveFileName(context.dialogParent(), lang("Str_22"), base + QStringLiteral(".txt"), filter("Str_20", QStringLiteral("*.txt")));
        if (!path.isEmpty())
            writeBytes(path, doc.content);
        break;
    case 1: {
        const HtmlSaveTypes types;
        // CHOSEN starts as the page entry and comes back holding the filter the user picked;
        // kindOf weighs it together with the path to tell the kind.
        QString chosen = types.page;
        path = Dialogs::saveFileName(context.dialogParent(), lang("Str_22"), base + QStringLiteral(".htm"), types.filter(), &chosen);
        if (path.isEmpty())
            break;
        const HtmlSaveTypes::Kind kind = types.kindOf(chosen, path);
        if (kind == HtmlSaveTypes::Mhtml) {
            ExportDocumentToMhtml(context.connection(), docId, path);
        } else if (kind == HtmlSaveTypes::SingleFile) {
            ExportDocumentToSingleHtml(context.connection(), docId, path);
        } else if (pane.shownDocId() == docId && pane.browser()) {
            // The page as the browser holds it, with its pictures beside it.
            pane.setSavingPage(true);
            // The saving flag is raised before save is called, because the page's save arrives as
            // a download request. The save is only started here and finishes later.
            pane.browser()->page()->save(path, QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
        } else {
            // Only the folder of the chosen path is passed on; the file name typed in the dialog
            // is not.
            Rendering::writeDocumentFiles(context.connection(), docId, QFileInfo(path).absolutePath() + QLatin1Char('/'));
        }
        break;
    }
    case 2:
        path = Dialogs::saveFileName(context.dialogParent(), lang("Str_22"), base + QStringLiteral(".mht"),
            Dialogs::qtFilter(QStringLiteral("MHT (*.mht)|*.mht|") + lang("Str_2") + QStringLiteral("|*.*")));
        if (!path.isEmpty())
            writeBytes(path, doc.content);
        break;
    default: break;   // a picture has nothing to save as
    }
}

} // namespace

void saveSelectedAs(PanelContext &context, DocumentPane &pane)
{
    // Without an open cabinet nothing is asked or saved.
    if (!context.cabinetOpen())
        return;
    // The list the user chose from: the search results while their page is shown.
    const ListSelection *lists = context.listSelection();
    // With no list selection the id list is empty, and only saveEdits runs.
    const QList<int> ids = lists ? lists->selectedDocIds() : QList<int>();
    runGuarded(context.dialogParent(), [&] {
        // saveEdits runs before any document is read for saving.
        pane.saveEdits();
        if (ids.size() == 1) {
            saveOneAs(context, pane, ids.first());
        } else if (ids.size() > 1) {
            // Several rows all go into one folder. Cancelling the folder dialog returns before any
            // file is written.
            const QString dir = Dialogs::existingDirectory(context.dialogParent(), lang("Str_22"), QString());
            if (dir.isEmpty())
                return;
            for (int id : ids)
                Rendering::writeDocumentFiles(context.connection(), id, dir + QLatin1Char('/'));
        }
    });
}

void setUpPage(PanelContext &context)
{
    // The dialog edits a scratch printer seeded with the shared layout. The layout is copied back
    // only on Accepted, so a cancelled dialog changes nothing.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(printLayout());
    QPageSetupDialog dialog(&printer, context.dialogParent());
    dialog.setObjectName(QStringLiteral("dlgPageSetup"));
    if (Dialogs::exec(dialog) == QDialog::Accepted)
        printLayout() = printer.pageLayout();
}

void printShown(PanelContext &context, DocumentPane &pane)
{
    // An id of 0 or below means no document is shown, so there is nothing to print.
    if (pane.shownDocId() <= 0)
        return;
    const bool text = pane.currentPage() == DocumentPane::TextPage;
    // The design page prints its editor's view and every other page prints the browser. On the
    // text page VIEW is still fetched, but the text edit prints instead.
    QWebEngineView *view = pane.currentPage() == DocumentPane::DesignPage ? pane.designer()->view() : pane.browser();
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer: the page goes into a PDF file instead.
        const QString path = Dialogs::saveFileName(context.dialogParent(), QStringLiteral("打印文档"), QString(),
            Dialogs::qtFilter(QStringLiteral("PDF (*.pdf)|*.pdf")));
        if (path.isEmpty())
            return;
        if (text) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            printer.setPageLayout(printLayout());
            pane.textPage()->print(&printer);
        } else {
            // printToPdf returns at once and writes the file in the background, using the shared
            // layout.
            view->page()->printToPdf(path, printLayout());
        }
        return;
    }
    // Shared ownership is needed because the web view prints asynchronously, after this function
    // and its dialog are gone.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(printLayout());
    QPrintDialog dialog(printer.get(), context.dialogParent());
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    if (text) {
        pane.textPage()->print(printer.get());
        return;
    }
    // The view prints in the background; the printer lives until it is done.
    auto keep = std::make_shared<QMetaObject::Connection>();
    *keep = QObject::connect(view, &QWebEngineView::printFinished, view, [printer, keep](bool) { QObject::disconnect(*keep); });
    view->print(printer.get());
}

} // namespace kestrum::ui
