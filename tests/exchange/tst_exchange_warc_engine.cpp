// The web archive import as the windows drive it: stopped between documents, it stores nothing
// more and leaves every stored page whole.
#include "../capture/CaptureFixture.h"
#include "WarcFixture.h"
#include "capture/TaskList.h"
#include "exchange/warc/ImportWarc.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrum;
using namespace kestrum::test;

class TestWarcEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Six pages, each with its picture, plus a text resource no page names. Stopping as soon as
    // the first document is stored must leave only that page and its one link.
    void stopEndsBetweenDocuments()
    {
        Cabinet cab;
        QByteArray file;
        for (int i = 1; i <= 6; ++i) {
            const QByteArray n = QByteArray::number(i);
            file += gzipMember(warcRecord("response", "http://e.test/p" + n,
                httpResponse("<title>P" + n + "</title><img src=\"i" + n + ".gif\">"), "2024-01-0" + n + "T00:00:00Z"));
            // Each record is its own gzip member, as in a .warc.gz.
            file += gzipMember(warcRecord("response", "http://e.test/i" + n + ".gif", httpResponse("GIF" + n, "image/gif")));
        }
        file += gzipMember(warcRecord(
            "resource", "http://e.test/alone.txt", "text", "2024-02-01T00:00:00Z", "WARC/1.1", {{"Content-Type", "text/plain"}}));
        {
            QFile out(cab.home().file(QStringLiteral("e.warc.gz")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }

        TTaskList list;
        TWarcImport import(cab.dm(), list, cab.home().file(QStringLiteral("e.warc.gz")), 1, 1);
        import.scan();
        // scan counts pages before anything is stored.
        QCOMPARE(import.report().pages, 6);
        // The stop is called from documentStored, so it falls between the first page and the
        // second.
        QObject::connect(&import, &TWarcImport::documentStored, &import, [&] { import.stop(); });
        QSignalSpy finished(&import, &TWarcImport::finished);
        import.start();
        // count() == 1 covers a finished signal that came before the wait began.
        QVERIFY(finished.wait(30000) || finished.count() == 1);
        const TWarcImportReport &r = import.report();
        QVERIFY(r.cancelled);
        QCOMPARE(r.documents, 1);
        // The one stored page is whole; the text no page names was not stored after the stop.
        QCOMPARE(cab.rows(QStringLiteral("SELECT FDocName FROM TDoc")), (QList<QStringList> {{QStringLiteral("P1")}}));
        // P1's single link to i1.gif.
        QCOMPARE(cab.rows(QStringLiteral("SELECT count(*) FROM TDep")), (QList<QStringList> {{QStringLiteral("1")}}));
        // Once finished, the import is no longer running.
        QVERIFY(!import.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestWarcEngine)
#include "tst_exchange_warc_engine.moc"
