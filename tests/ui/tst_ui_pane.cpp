// The document pane on a real cabinet and a real web view (one view, reused by every case):
// pictures served from the cabinet and only to their own document, stored pages kept away from
// local files, edits of the design and text pages written into the document they were made in
// and in its own character set, links to stored pages, and no plain copy left on disk.
#include "HttpTestServer.h"
#include "TestHome.h"
#include "core/Global.h"
#include "core/Language.h"
#include "store/CabinetMaintenance.h"
#include "store/Connection.h"
#include "store/DocFunctions.h"
#include "store/Statement.h"
#include "store/dmData.h"
#include "ui/common/ActionTable.h"
#include "ui/common/Dialogs.h"
#include "ui/pane/HtmlSaveTypes.h"
#include "ui/list/DocListPanel.h"
#include "ui/list/DocListView.h"
#include "ui/main/MainWindow.h"
#include "ui/pane/DesignEditor.h"
#include "ui/pane/DocumentPane.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest>

using namespace kestrum;

namespace {

// Builds an in-memory red PNG of the given size. Each test uses distinct sizes so that
// pictureSizes can tell which stored picture was served, for example 3x5 versus 7x2.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Returns an empty array when the file cannot be opened, so a later contains() check fails instead
// of crashing.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray gbk(const QString &text)
{
    // GB18030 includes GBK and GB2312, so these bytes are what a page declared as gb2312 holds for
    // this text.
    return QStringEncoder("GB18030").encode(text);
}

// Runs SCRIPT in VIEW's page and waits for its answer.
QVariant js(QWebEngineView *view, const QString &script, quint32 world = QWebEngineScript::ApplicationWorld)
{
    // By default the script runs in ApplicationWorld, apart from the page's own scripts, so the
    // tests can read pages whose scripts are off. MainWorld is passed where the check must run as
    // the page itself would.
    QVariant answer;
    bool done = false;
    view->page()->runJavaScript(script, world, [&](const QVariant &v) {
        answer = v;
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // qWait keeps the event loop turning so the result callback can arrive. The wait is capped at
    // 10 s.
    while (!done && waited.elapsed() < 10000)
        QTest::qWait(10);
    return answer;   // an invalid answer makes the comparison that follows fail
}

} // namespace

// All cases share one window, cabinet and web view, built once in initTestCase. init resets the
// settings they depend on before each case, and documents added by earlier cases stay in the
// cabinet.
class TestUiPane : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestHome> home;
    std::unique_ptr<TGlobal> settings;
    std::unique_ptr<TdmData> data;
    std::unique_ptr<ui::MainWindow> window;

    // The pane's browser is the single web view every case loads into.
    ui::DocumentPane &pane() { return window->pane(); }
    Connection &conn() { return data->connection(); }
    QWebEngineView *view() { return pane().browser(); }

    int addDoc(const QByteArray &content, int format = 1, const QString &from = QString(), double modified = 45000.5)
    {
        const int id = data->docIds().next();
        Statement st(conn(), QStringLiteral(
            "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
            "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
            "VALUES (?1, 1, ?2, '.htm', '', ?3, ?4, '', 0, 45000.5, ?5, 0, '', 0, 6, 0, '', ?6, '')"));
        st.bindAll(id, QStringLiteral("doc %1").arg(id), format, from.isNull() ? QStringLiteral("http://x/%1").arg(id) : from,
            modified, content);
        st.exec();
        return id;
    }

    // Stores the bytes as a TRes row and links it to the document through TDep under name. Names
    // are written with backslashes, while pages refer to them with forward slashes and, in the
    // first case, in another letter case.
    void addRes(int docId, const QString &name, const QByteArray &bytes)
    {
        const int resId = data->resIds().next();
        Statement res(conn(), QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FRes) VALUES (?1, 1, ?2, ?3)"));
        res.bindAll(resId, QStringLiteral("http://x/r%1").arg(resId), bytes);
        res.exec();
        Statement dep(conn(), QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
        dep.bindAll(docId, resId, name);
        dep.exec();
    }

    // Returns the stored bytes of the document, or an empty array if there is no such row.
    QByteArray content(int docId)
    {
        Statement st(conn(), QStringLiteral("SELECT FContent FROM TDoc WHERE FDocID=?1"));
        st.bind(1, docId);
        return st.step() ? st.blobValue(0) : QByteArray();
    }

    // Shows DOCID and waits until the view has it loaded. A load the previous case left running
    // may finish, or fail, in between, and the browser engine may report only the end of the
    // load it cut short, not this one's: the page itself is asked, every second.
    bool show(int docId)
    {
        // The spy is created before showDocument so a fast loadFinished is not missed. The wanted
        // URL is read after the call, once the pane has chosen it.
        QSignalSpy loaded(view(), &QWebEngineView::loadFinished);
        pane().showDocument(docId);
        const QUrl want = pane().shownUrl();
        QElapsedTimer waited;
        waited.start();
        // Each round waits up to 1 s for a load signal, then asks the page for its address and
        // ready state. The loop ends only when the address is the wanted one and loading is
        // complete, or after 20 s, when it returns false.
        while (waited.elapsed() < 20000) {
            if (loaded.isEmpty())
                loaded.wait(1000);
            loaded.clear();
            const QStringList state = js(view(), QStringLiteral("[location.href, document.readyState]")).toStringList();
            if (state.size() == 2 && QUrl(state[0]) == want && state[1] == QLatin1String("complete"))
                return true;
        }
        return false;
    }

    // A real click in the middle of the element ID, as a user's (pages may not open windows
    // from a script's click).
    void click(const QString &id)
    {
        // The bounding box comes back in CSS pixels and is scaled by the zoom factor to widget
        // pixels. For example, x 10 and width 20 at zoom 1.2 give (10 + 10) * 1.2 = 24.
        const QVariantList box = js(view(), QStringLiteral(
            "(function(){var r=document.getElementById('%1').getBoundingClientRect();return [r.x,r.y,r.width,r.height];})()")
                                                .arg(id)).toList();
        QCOMPARE(box.size(), 4);
        const double zoom = view()->zoomFactor();
        const QPoint at(qRound((box[0].toDouble() + box[2].toDouble() / 2) * zoom), qRound((box[1].toDouble() + box[3].toDouble() / 2) * zoom));
        // The click goes to the focus proxy, the widget that takes the view's mouse input.
        QTest::mouseClick(view()->focusProxy(), Qt::LeftButton, {}, at);
    }

    QStringList pictureSizes(QWebEngineView *v)
    {
        // Gives "WxH" for each image in document order. An image that failed to load reports 0x0.
        return js(v, QStringLiteral("Array.from(document.images).map(i => i.naturalWidth + 'x' + i.naturalHeight)")).toStringList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The home is built before the settings, and test mode is switched on before the data and
        // window exist, so no real dialog can appear during setup.
        home = std::make_unique<test::TestHome>();
        settings = std::make_unique<TGlobal>();
        ui::Dialogs::setTestMode(true);
        data = std::make_unique<TdmData>();
        window = std::make_unique<ui::MainWindow>(data.get());
        window->prepare();
        // The cases show documents themselves; a list selection must not show others meanwhile.
        QObject::disconnect(&window->documents(), &ui::DocListPanel::documentToShow, nullptr, nullptr);
        // The window is shown so the web view has a real size and the clicks in click() land on
        // the page.
        window->show();
        QVERIFY(window->cabinetOpen());
    }

    void cleanupTestCase()
    {
        // The window goes before the data it was built on.
        window.reset();
        data.reset();
    }

    void init()
    {
        // Scripts off, inner links on and automatic capture off by default. Each change to
        // allowScript is pushed into the pane with applyScriptSetting, here and in the cases.
        TGlobal::instance().allowScript = false;
        TGlobal::instance().innerLink = true;
        TGlobal::instance().linkAutoDownload = false;
        pane().applyScriptSetting();
    }

    void picturesComeFromTheirOwnDocument()
    {
        // Both documents get the same page, so each picture's size shows which document's
        // resources were used. "Sub/Only.png" differs in case from the stored name "sub\only.png".
        const QByteArray page = "<html><body><img src=\"temp.files/logo.png\"><img src=\"temp.files/Sub/Only.png\"></body></html>";
        const int a = addDoc(page);
        addRes(a, QStringLiteral("temp.files\\logo.png"), png(3, 5));
        addRes(a, QStringLiteral("temp.files\\sub\\only.png"), png(7, 2));
        const int b = addDoc(page);
        addRes(b, QStringLiteral("temp.files\\logo.png"), png(4, 4));   // b has no "only.png"

        QVERIFY(show(a));
        QCOMPARE(pictureSizes(view()), QStringList({QStringLiteral("3x5"), QStringLiteral("7x2")}));
        QVERIFY(show(b));
        // b's missing picture gives 0x0: a's "only.png" is not used in its place.
        QCOMPARE(pictureSizes(view()), QStringList({QStringLiteral("4x4"), QStringLiteral("0x0")}));
    }

    void storedPagesCannotReadLocalFilesOrOtherDocuments()
    {
        const QString local = home->file(QStringLiteral("local.png"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(9, 9));
        file.close();
        const int other = addDoc("<html></html>");
        addRes(other, QStringLiteral("temp.files\\p.png"), png(6, 6));
        QVERIFY(show(other));
        // The other document's picture, addressed with that document's own shown URL.
        const QUrl otherPicture = pane().shownUrl().resolved(QUrl(QStringLiteral("temp.files/p.png")));

        const QByteArray page = "<html><body><img src=\"" + QUrl::fromLocalFile(local).toEncoded() + "\"><img src=\""
            + otherPicture.toEncoded() + "\"></body></html>";
        const int doc = addDoc(page);
        // Scripts are turned on so the read below is made by the page's own script.
        TGlobal::instance().allowScript = true;   // even with the page's own scripts running
        pane().applyScriptSetting();
        QVERIFY(show(doc));
        // Both the local file and the other document's picture fail to load.
        QCOMPARE(pictureSizes(view()), QStringList({QStringLiteral("0x0"), QStringLiteral("0x0")}));
        // Runs in MainWorld, as the page. Only a thrown error gives 'refused'; an empty or a read
        // answer fails the check.
        const QString read = js(view(), QStringLiteral(
            "(function(){var x=new XMLHttpRequest();try{x.open('GET','file:///etc/passwd',false);x.send();"
            "return x.responseText.length>0?'read':'empty';}catch(e){return 'refused';}})()"), QWebEngineScript::MainWorld).toString();
        QCOMPARE(read, QStringLiteral("refused"));
    }

    void designEditStaysWithItsDocument()
    {
        const int edited = addDoc("<html><body><p id=\"t\">hello</p></body></html>");
        const QByteArray otherPage = "<html><body><p id=\"t\">other</p></body></html>";
        const int other = addDoc(otherPage);
        QVERIFY(show(edited));
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocEdit")));
        ui::DesignEditor *editor = pane().designer();
        QTRY_VERIFY_WITH_TIMEOUT(editor->isLoaded(), 20000);
        // The editor's view must have the page in design mode before the edit is made.
        QCOMPARE(js(editor->view(), QStringLiteral("document.designMode")).toString(), QStringLiteral("on"));
        js(editor->view(), QStringLiteral("document.getElementById('t').textContent='edited'"));
        // The next row is shown at once: the edit may still be on its way from the view.
        QVERIFY(show(other));
        // The edit is polled for in the cabinet, under the document it was made in.
        QTRY_VERIFY_WITH_TIMEOUT(content(edited).contains("edited"), 10000);
        // The document shown next is byte for byte unchanged.
        QCOMPARE(content(other), otherPage);
        QVERIFY(show(edited));
        QCOMPARE(js(view(), QStringLiteral("document.getElementById('t').textContent")).toString(), QStringLiteral("edited"));
        // The text page is filled when opened, from the cabinet as it is now.
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSource")));
        // The text page shows the edit made in the design page.
        QVERIFY(pane().textPage()->toPlainText().contains(QLatin1String("edited")));
        // Back to the browse page, the mode the later cases expect.
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocBrowse")));
    }

    void gbkPageKeepsItsBytesThroughTheTextPage()
    {
        const QString chinese = QStringLiteral("中文网页");
        const QByteArray page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>"
                                "<body>" + gbk(chinese) + "</body></html>";
        const int doc = addDoc(page);
        QVERIFY(show(doc));
        QCOMPARE(js(view(), QStringLiteral("document.body.textContent")).toString(), chinese);
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSource")));
        QVERIFY(pane().textPage()->toPlainText().contains(chinese));
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocBrowse")));
        // Going to the text page and back without an edit leaves the stored bytes unchanged.
        QCOMPARE(content(doc), page);

        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSource")));
        QTextCursor cursor = pane().textPage()->document()->find(chinese);
        // find selects the first occurrence, and insertText replaces the selection with the longer
        // text.
        cursor.insertText(chinese + QStringLiteral("，已改"));
        // The spy is created before the switch back, so the reload that follows is caught.
        QSignalSpy reloaded(view(), &QWebEngineView::loadFinished);
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocBrowse")));
        // The expected bytes are the original page with only the encoded old text replaced by the
        // encoded new text. Everything else, including the charset declaration, must stay byte for
        // byte, and the new text must be in the page's own charset.
        QCOMPARE(content(doc), QByteArray(page).replace(gbk(chinese), gbk(chinese + QStringLiteral("，已改"))));
        QVERIFY(reloaded.wait(10000));
        QCOMPARE(js(view(), QStringLiteral("document.body.textContent")).toString(), chinese + QStringLiteral("，已改"));
    }

    void linksToStoredPagesOpenTheNewestCopy()
    {
        const QString address = QStringLiteral("http://stored.invalid/page.htm");
        addDoc("<html><body id=\"old\"></body></html>", 1, address, 45000.0);
        // Same address in another letter case, with a later modified time (45001.0 against
        // 45000.0); this is the copy the link must open.
        const int newest = addDoc("<html><body id=\"new\"></body></html>", 1, QStringLiteral("HTTP://STORED.invalid/page.htm"), 45001.0);
        const int links = addDoc("<html><body><a id=\"stored\" style=\"display:block;height:40px\" href=\"http://stored.invalid/page.htm\">s</a>"
                                 "<a id=\"web\" style=\"display:block;height:40px\" target=\"_blank\" href=\"http://127.0.0.1:9/not-stored.htm\">w</a></body></html>");
        TGlobal::instance().linkAutoDownload = true;
        QSignalSpy captures(&pane(), &ui::DocumentPane::captureRequested);
        QVERIFY(show(links));
        QSignalSpy loaded(view(), &QWebEngineView::loadFinished);
        click(QStringLiteral("stored"));
        QVERIFY(loaded.wait(10000));
        // The expected host is the links page's shown host with "d<links>." replaced by
        // "d<newest>.". So the click lands on the newest copy.
        QCOMPARE(view()->url().host(), pane().shownUrl().host().replace(QStringLiteral("d%1.").arg(links), QStringLiteral("d%1.").arg(newest)));
        // The pane still reports the links document as shown.
        QCOMPARE(pane().shownDocId(), links);
        // The address was stored, so nothing was queued for capture.
        QCOMPARE(captures.size(), 0);

        // Not stored: a capture is queued and the page opens in the pane, not in a new window.
        QVERIFY(show(links));
        click(QStringLiteral("web"));
        QTRY_COMPARE_WITH_TIMEOUT(captures.size(), 1, 10000);
        // The capture request carries the clicked address exactly.
        QCOMPARE(captures.first().first().toString(), QStringLiteral("http://127.0.0.1:9/not-stored.htm"));
        QTRY_COMPARE_WITH_TIMEOUT(view()->url().host(), QStringLiteral("127.0.0.1"), 10000);
        // Not loading means the refused connection was reported.
        QTRY_VERIFY_WITH_TIMEOUT(!pane().isLoading(), 10000);   // the refused connection has been reported

        // Without inner links nothing is substituted or captured.
        TGlobal::instance().innerLink = false;
        // With inner links off, the same stored link goes to its real host.
        QVERIFY(show(links));
        click(QStringLiteral("stored"));
        QTRY_COMPARE_WITH_TIMEOUT(view()->url().host(), QStringLiteral("stored.invalid"), 10000);
        // The count stays at the one capture from the web link.
        QCOMPARE(captures.size(), 1);
    }

    // A stored page goes nowhere by itself while its scripts are off: a refresh into the web
    // neither loads nor queues a capture. And a web page (one the user clicked through to) gets
    // nothing of the cabinet, even knowing a document's address.
    void storedPagesStayPutAndWebPagesGetNothingStored()
    {
        // The server serves the pages and picture below and counts each request.
        test::HttpTestServer server;
        TGlobal::instance().linkAutoDownload = true;
        QSignalSpy captures(&pane(), &ui::DocumentPane::captureRequested);
        // The secret document's picture comes from the server, so any load of the stored page in a
        // web page would register a hit on /leak.png.
        const int secret = addDoc("<html><body>secret<img src=\"" + server.url(QStringLiteral("/leak.png")).toUtf8()
                                  + "\"></body></html>");
        QVERIFY(show(secret));
        const QUrl secretUrl = pane().shownUrl();
        // A web page that frames the secret document by its address.
        server.addPage(QStringLiteral("/p2.html"), "<html><body><iframe src=\"" + secretUrl.toEncoded() + "\"></iframe></body></html>");
        server.addPage(QStringLiteral("/leak.png"), png(1, 1), "image/png");

        const int refresh = addDoc("<html><head><meta http-equiv=\"refresh\" content=\"0;url="
                                   + server.url(QStringLiteral("/p2.html")).toUtf8() + "\"></head><body id=\"r\"></body></html>");
        QVERIFY(show(refresh));
        // Gives the 0-second meta refresh time to fire, if it were going to.
        QTest::qWait(1500);
        QCOMPARE(server.hits(QStringLiteral("/p2.html")), 0);
        // The view is still on the stored page.
        QCOMPARE(view()->url(), pane().shownUrl());
        QCOMPARE(captures.size(), 0);

        QSignalSpy loaded(view(), &QWebEngineView::loadFinished);
        // Loaded directly, as if the user had gone to the web page.
        view()->load(QUrl(server.url(QStringLiteral("/p2.html"))));
        QVERIFY(loaded.wait(20000));
        QTest::qWait(1000);
        QCOMPARE(server.hits(QStringLiteral("/p2.html")), 1);
        // The framed document never got as far as requesting its picture.
        QCOMPARE(server.hits(QStringLiteral("/leak.png")), 0);
    }

    void commandsFollowTheShownDocument()
    {
        // Format 2 holds an archive; browse, edit and source are all refused for it.
        const int mht = addDoc("MIME-Version: 1.0\r\n\r\n", 2);
        pane().showDocument(mht);
        // The actions' enabled state is refreshed right after the document changes, before
        // triggering.
        window->actions().updateNow();
        for (const char *mode : {"cmDocBrowse", "cmDocEdit", "cmDocSource"})
            QVERIFY2(!window->actions().trigger(QLatin1String(mode)), mode);
        // Format 0 is plain text: no design page, but text and browse are allowed.
        const int text = addDoc("plain", 0);
        pane().showDocument(text);
        QVERIFY(!window->actions().trigger(QStringLiteral("cmDocEdit")));
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSource")));
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocBrowse")));

        // Font size 4 is the end of the range: zooming in from it is refused.
        QVERIFY(window->actions().trigger(QStringLiteral("cmIEFontSize4")));
        QVERIFY(!window->actions().trigger(QStringLiteral("cmIEFontSizeZoomIn")));
        QCOMPARE(pane().zoom(), 4);
        QVERIFY(window->actions().trigger(QStringLiteral("cmIEFontSizeZoomOut")));
        // Zooming out from size 4 gives a view zoom factor of 1.2.
        QCOMPARE(view()->zoomFactor(), 1.2);
        // Back to font size 2 for the cases that follow.
        QVERIFY(window->actions().trigger(QStringLiteral("cmIEFontSize2")));
    }

    // Ctrl+F typed in the document list opens the find bar over whichever page shows the
    // document, the text page too, where F3 and Shift+F3 go round the text.
    void findBarReachesEveryPage()
    {
        const int doc = addDoc("<html><body><p>needle one</p><p>needle two</p></body></html>");
        QVERIFY(show(doc));
        // The window must be active for the key events below to arrive.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const auto bar = [this] { return window->findChild<QWidget *>(QStringLiteral("pnlFind")); };
        auto *list = window->documents().view();
        for (const char *mode : {"cmDocBrowse", "cmDocSource"}) {
            QVERIFY2(window->actions().trigger(QLatin1String(mode)), mode);
            // Hides a bar left open from the previous mode, so the visibility check is meaningful.
            if (bar())
                bar()->hide();
            list->setFocus();
            window->actions().updateNow();
            QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
            QVERIFY2(bar() && bar()->isVisible(), mode);
            // The bar must lie inside whichever page is shown, not elsewhere in the window.
            QVERIFY2(pane().currentWidget()->isAncestorOf(bar()), mode);
        }
        // After the loop the text page is shown, so the search runs in the plain text.
        auto *edit = bar()->findChild<QLineEdit *>(QStringLiteral("edtFind"));
        QTest::keyClicks(edit, QStringLiteral("needle"));
        QTextCursor found = pane().textPage()->textCursor();
        QCOMPARE(found.selectedText(), QStringLiteral("needle"));
        const int first = found.selectionStart();
        QTest::keyClick(edit, Qt::Key_F3);
        QVERIFY(pane().textPage()->textCursor().selectionStart() > first);
        QTest::keyClick(edit, Qt::Key_F3);   // past the last one: round to the first
        // Past the second and last match, F3 goes round to the first.
        QCOMPARE(pane().textPage()->textCursor().selectionStart(), first);
        QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier);
        // Shift+F3 from the first match goes round backwards to a later one.
        QVERIFY(pane().textPage()->textCursor().selectionStart() > first);
        bar()->hide();
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocBrowse")));
    }

    void printsAndSavesToFiles()
    {
        const QByteArray gbText = gbk(QStringLiteral("纯文本"));
        const int text = addDoc(gbText, 0);
        const int page = addDoc("<html><body><p>printed</p></body></html>");
        QVERIFY(show(page));
        if (QPrinterInfo::availablePrinters().isEmpty()) {
            // Without a printer the page goes into a PDF file.
            const QString pdf = home->file(QStringLiteral("page.pdf"));
            // Only without any printer: the print command asks for a file name and writes a PDF.
            QSignalSpy printed(view()->page(), &QWebEnginePage::pdfPrintingFinished);
            ui::Dialogs::queueFileName(pdf);
            QVERIFY(window->actions().trigger(QStringLiteral("cmDocPrint")));
            QVERIFY(printed.wait(20000));
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file begins with the PDF signature.
            QVERIFY(file.read(5) == "%PDF-");
        }

        // One text document is saved as its stored bytes; several go into a folder with their files.
        window->documents().showFolder(1);
        // addDoc puts every document in folder 1, so this list holds all documents added so far.
        ui::DocListView &list = *window->documents().view();
        list.selectDoc(text);
        const QString saved = home->file(QStringLiteral("saved.txt"));
        ui::Dialogs::queueFileName(saved);
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSaveAs")));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved file holds exactly the stored GB18030 bytes.
        QCOMPARE(file.readAll(), gbText);

        list.selectAll();
        const QString folder = home->file(QStringLiteral("several"));
        QDir().mkpath(folder);
        ui::Dialogs::queueFileName(folder);
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSaveAs")));
        // Multiple selection: one file per listed document in the chosen folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), list.model()->rowCount());
    }

    // An archive is outside input: its page shows from its parts, runs no script even where
    // stored pages may, and fetches nothing, whatever its addresses say.
    void mhtShowsThePageItHolds()
    {
        // Scripts and pictures from the web allowed for stored pages: the archive still gets neither.
        TGlobal::instance().allowScript = true;
        // Scripts are on for stored pages, yet the archive must still run none.
        pane().applyScriptSetting();
        test::HttpTestServer server;
        server.addPage(QStringLiteral("/x.png"), png(1, 1), "image/png");
        // The archive's page uses a relative picture found inside the archive, an absolute picture
        // from the local server, and a script that would set the title.
        const QByteArray archive = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/html\r\nContent-Location: http://site.test/a/page.html\r\n\r\n"
            "<!DOCTYPE html><html><body><img src=\"pic.png\"><img src=\"" + server.url(QStringLiteral("/x.png")).toUtf8() + "\">"
            "<script>document.title='ran'</script></body></html>\r\n"
            "--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-Location: http://site.test/a/pic.png\r\n\r\n"
            + png(3, 5).toBase64() + "\r\n--b--\r\n";
        const int doc = addDoc(archive, 2);
        QVERIFY(show(doc));
        // The picture from inside the archive loads as 3x5; the server picture stays 0x0.
        QCOMPARE(pictureSizes(view()), QStringList({QStringLiteral("3x5"), QStringLiteral("0x0")}));
        QVERIFY(js(view(), QStringLiteral("document.title")).toString() != QLatin1String("ran"));
        // Nothing at all was fetched from the server.
        QCOMPARE(server.totalHits(), 0);
        // CSS1Compat means the doctype was kept, so the page renders in standards mode.
        QCOMPARE(js(view(), QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
    }

    void htmlSavesAsArchiveOrSingleFile()
    {
        const int doc = addDoc("<html><body><img src=\"temp.files/s.png\"></body></html>");
        addRes(doc, QStringLiteral("temp.files\\s.png"), png(2, 2));
        window->documents().showFolder(1);
        window->documents().view()->selectDoc(doc);
        const ui::HtmlSaveTypes types;
        const QString mhtml = home->file(QStringLiteral("saved.mht"));
        // The save dialog is answered with a name and the MHTML type.
        ui::Dialogs::queueFileName(mhtml, types.mhtml);
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSaveAs")));
        QVERIFY(fileBytes(mhtml).contains("Content-Type: multipart/related"));
        // Only a 60-character prefix of the picture's base64 is looked for, short enough not to be
        // split by line breaks the archive may add.
        QVERIFY(fileBytes(mhtml).contains(png(2, 2).toBase64().left(60)));
        // A single file is chosen by its type; the name alone would be a page with its folder.
        const QString single = home->file(QStringLiteral("single.html"));
        // The same save, but with the single-file type chosen.
        ui::Dialogs::queueFileName(single, types.singleFile);
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSaveAs")));
        // The picture is embedded in the page as a data URL.
        QVERIFY(fileBytes(single).contains("src=\"data:image/png;base64," + png(2, 2).toBase64()));
        // No side folder of resources was written next to the file.
        QVERIFY(!QFileInfo::exists(home->file(QStringLiteral("temp.files"))));
    }

    // Last: it protects the cabinet and closes it.
    void protectedCabinetLeavesNothingOnDisk()
    {
        // Plain bytes that must not appear in any file once the cabinet is closed.
        const QByteArray marker = "kestrum-plain-marker-5217";
        const int doc = addDoc("<html><body>" + marker + "<img src=\"temp.files/m.png\"></body></html>");
        // The marker is appended to the picture too, so it also tests resource bytes on disk.
        addRes(doc, QStringLiteral("temp.files\\m.png"), png(2, 2) + marker);
        // Sets a password where there was none, using minimal KdfParams.
        QVERIFY(changeCabinetPassword(conn(), QString(), QStringLiteral("secret"), cabvfs::KdfParams::minimal()));
        QVERIFY(show(doc));
        QVERIFY(window->actions().trigger(QStringLiteral("cmDocSource")));
        // An edit is pending in the text page when the cabinet is closed.
        pane().textPage()->appendPlainText(QStringLiteral("more"));
        window->closeCurrentCabinet();
        QVERIFY(!window->cabinetOpen());
        QStringList holding;
        // Every file under the home is scanned, including hidden and system files in subfolders.
        // Any file holding the marker in plain form is listed.
        QDirIterator it(home->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(marker))
                holding << f.fileName();
        }
        QCOMPARE(holding, QStringList());
    }
};

// QTEST_MAIN creates the application object and runs each private slot of TestUiPane in
// declaration order.
QTEST_MAIN(TestUiPane)
#include "tst_ui_pane.moc"
