#pragma once
// How a document was captured: as the server sent it (the page fetched, then what its markup
// names), or as shown (the page loaded in a browser engine with its scripts, then snapshotted).
// Reloading a document uses the way it was captured. Documents captured as shown are listed in a
// table of their own, TDocCapture, made when the first one is stored: older readers of the cabinet
// never look at it, and for them the document is an ordinary page. A trigger drops a document's
// row with the document.

#include <QString>

namespace kestrum {

class Connection;

enum class CaptureWay { AsSent = 0, AsShown = 1 };

// Records the way for the document (inside the caller's transaction, if any).
void rememberCaptureWay(Connection &db, int docId, CaptureWay way);
// AsSent for a document without a row, and in a cabinet without the table.
CaptureWay captureWayOf(Connection &db, int docId);
// The way of a document of the folder captured from ADDRESS (the daily reload knows its pages by
// address); AsSent when none was captured as shown.
CaptureWay captureWayIn(Connection &db, int folderId, const QString &address);

} // namespace kestrum
