#pragma once
// The cabinet's full-text index: an FTS5 table (trigram tokens, so Chinese needs no word
// breaking and any substring of three characters or more can be looked up) over each
// document's title, author, keywords, source address, note and readable content, and each text
// resource's readable content (SearchableText.h). Documents have their identifier as row key,
// text resources the negated resource identifier.
//
// Plain-SQL triggers on TDoc and TRes put the key of every changed row into a queue table in the
// same statement as the change, so any program that writes the cabinet (an older Kestrum, the
// migration, the identifier library) leaves the queue saying what is stale; nothing it writes
// needs a function of ours. Kestrum drains the queue into the index when a commit of its own
// finds a batch of rows queued (in that commit; the desktop program's connection leaves even that
// to its builder, see Connection::indexesAtCommit), before each search, by the background builder
// and when the cabinet closes. A row's key is queued in the same statement that changes it and
// leaves the queue in the same commit that indexes it, so the rows, the queue and the index
// always agree after a crash: a row is either indexed as it stands or still queued. Searches
// treat queued rows as candidates whatever the index holds of them, so a stale or missing entry
// can never lose a result.
//
// A cabinet without the index (made by another program or an older version) gets the tables
// when Kestrum opens it, with every row queued; searches work at once (every row is then a
// candidate, which is the scan) and build() drains the queue in the background, resuming where
// it stopped.

#include "core/LongWork.h"

#include <QString>
#include <QStringList>

namespace kestrum {

class Connection;

namespace FullTextIndex {

// The index table and its columns; a search's scope field names the column of the same name.
inline const QString kTable = QStringLiteral("TFtsText");
inline const QString kQueue = QStringLiteral("TFtsQueue");
const QStringList &columns();   // FDocName, FAuthor, FKeyword, FFrom, FPostil, FContent

// Whether the cabinet has the index tables (and the content sizes kept beside TDoc: TDocSize,
// FKey the document, FSize the byte length of its content).
bool exists(Connection &connection);
// Whether the searches may ask the index: it exists in the present layout. One of an earlier
// layout (in a file that could not be written when it was opened) holds no junctions, and such a
// cabinet is searched by the scan.
bool searchable(Connection &connection);
// Why the index cannot be used as it stands (one of its tables gone, a format FTS5 does not
// know, ...): empty when it is sound or absent. Such an index is searched by the scan, reported
// by check() and dropped by rebuild(); build() refuses it.
QString damage(Connection &connection);
// Creates the index tables and triggers and queues every document and text resource, in one
// transaction. Nothing when they exist. Throws Error (a read-only file, for one).
void install(Connection &connection);
// install() where the file can be written; a cabinet that cannot take it stays searchable by
// the scan. Returns whether the index exists afterwards.
bool installIfMissing(Connection &connection);

// Keys waiting in the queue (capped at LIMIT when it is not negative).
qint64 pendingCount(Connection &connection, qint64 limit = -1);
// Indexes up to LIMIT queued rows (all when negative) in the caller's transaction, or in one
// of its own when there is none. Returns the number done.
int drain(Connection &connection, int limit = -1);
// Called before a search and when the cabinet closes: drains the queue when it is short; a long
// queue is a build in progress, which takes it in its own steps. Never throws: what is not
// indexed stays queued.
void catchUp(Connection &connection);
// Whether a few rows wait, fewer than a build in progress leaves: what commits left for later.
bool leftoversWaiting(Connection &connection);
// Called before a transaction of CONNECTION commits: as catchUp (into the same commit), once
// the queue holds a batch worth a segment of the index of its own.
void beforeCommit(Connection &connection);

// The triggers in the cabinet's schema that are not the index's own (by name and definition),
// by name. Kestrum makes no others: anything else was put there by another program and would
// run with every write Kestrum makes, its indexing included. While there are any, searches and
// commits index nothing (a build the user starts still does).
QStringList foreignTriggers(Connection &connection);
// Drops the triggers NAMES (on the user's word: foreignTriggers() names them); where one stood in
// place of one of the index's own, those are made again and every row is queued. One transaction.
void dropTriggers(Connection &connection, const QStringList &names);

// Rows indexed so far, rows to index in all.
using TIndexControl = TWorkControl<qint64, qint64>;
// Drains the queue in short transactions, as many rows as it held at the start, reporting
// progress and stopping at CONTROL's cancel token between batches; the rest stays queued for
// the next run. True when done.
bool build(Connection &connection, const TIndexControl &control = {});
// Empties the index (a damaged one is dropped and made anew), queues every row again and
// builds (CONTROL as above).
bool rebuild(Connection &connection, const TIndexControl &control = {});
// Compares every indexed row with what its table row says it should hold: one line per
// disagreement, empty when the index is in step. Queued rows are not compared.
QStringList check(Connection &connection);

} // namespace FullTextIndex
} // namespace kestrum
