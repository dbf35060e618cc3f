/*
 * Records, per document, whether it was captured as shown, in a table created only when the first
 * such document is stored. Every lookup first checks that the table exists and answers AsSent
 * without it. Storing AsSent deletes the document's row instead of writing one, so rows exist only
 * for the other way.
 */
#include "CaptureWay.h"

#include "store/Connection.h"
#include "store/OwnTriggers.h"
#include "store/Statement.h"

namespace kestrum {

namespace {

bool hasTable(Connection &db)
{
    Statement st(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'TDocCapture'"));
    // True when sqlite_master lists the table, so one row found is enough.
    return st.step();
}

} // namespace

void rememberCaptureWay(Connection &db, int docId, CaptureWay way)
{
    if (way == CaptureWay::AsSent) {
        if (hasTable(db)) {
            Statement st(db, QStringLiteral("DELETE FROM TDocCapture WHERE FDocID = ?1"));
            st.bind(1, docId);
            st.exec();
        }
        return;
    }
    // The table and its trigger are made together, only on this first store.
    if (!hasTable(db)) {
        Statement(
            db, QStringLiteral("CREATE TABLE IF NOT EXISTS TDocCapture (FDocID INTEGER PRIMARY KEY, FWay INTEGER NOT NULL)"))
            .exec();
        Statement(db, QString::fromLatin1(OwnTriggers::kDocCaptureDelete)).exec();
    }
    Statement st(db, QStringLiteral("INSERT OR REPLACE INTO TDocCapture (FDocID, FWay) VALUES (?1, ?2)"));
    st.bindAll(docId, int(way));
    st.exec();
}

CaptureWay captureWayOf(Connection &db, int docId)
{
    if (!hasTable(db))
        return CaptureWay::AsSent;
    Statement st(db, QStringLiteral("SELECT FWay FROM TDocCapture WHERE FDocID = ?1"));
    st.bind(1, docId);
    // No row, or a row holding any other value, reads as AsSent.
    return st.step() && st.intValue(0) == int(CaptureWay::AsShown) ? CaptureWay::AsShown : CaptureWay::AsSent;
}

CaptureWay captureWayIn(Connection &db, int folderId, const QString &address)
{
    if (!hasTable(db))
        return CaptureWay::AsSent;
    // One matching document is enough: of two from the address in a folder, one captured as shown
    // makes the answer AsShown.
    Statement st(db, QStringLiteral("SELECT 1 FROM TDocCapture JOIN TDoc ON TDoc.FDocID = TDocCapture.FDocID "
                                    "WHERE TDoc.FDirID = ?1 AND TDoc.FFrom = ?2 AND TDocCapture.FWay = ?3 LIMIT 1"));
    st.bindAll(folderId, address, int(CaptureWay::AsShown));
    return st.step() ? CaptureWay::AsShown : CaptureWay::AsSent;
}

} // namespace kestrum
