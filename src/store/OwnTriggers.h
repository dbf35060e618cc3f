#pragma once
// Triggers Kestrum makes outside the full-text index. The index's own are in its schema; any
// trigger that is neither (by name and definition) is another program's, and keeps the cabinet
// read-only until the user removes it.

namespace kestrum::OwnTriggers {

// The way a document was captured leaves with the document.
inline constexpr const char *kDocCaptureDelete =
    "CREATE TRIGGER IF NOT EXISTS TDocCaptureDelete AFTER DELETE ON TDoc BEGIN "
    "DELETE FROM TDocCapture WHERE FDocID = CAST(OLD.FDocID AS INTEGER); END";

inline constexpr const char *kAll[] = {kDocCaptureDelete};

} // namespace kestrum::OwnTriggers
