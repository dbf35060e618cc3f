#pragma once
// Small text, file and date routines used all over the program. Each one's exact result matters:
// file names written to disk, folder names, stored dates and texts shown to the user depend on it.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariantList>

namespace kestrum {

// The classic format function on a pattern: %s (text), %d and %u (integers), %3d / %4d (integers
// padded with blanks to 3 or 4 places) and %% (a percent sign), filled in order from args. A
// placeholder without an argument is left as it stands; surplus arguments are ignored.
QString formatText(const QString &pattern, const QVariantList &args);

// A leading "." becomes "_"; NUL and the other control characters, '"', '*', '/', ':', '<', '>',
// '?', '\' and '|' become "_". Everything else, Chinese characters included, stays. The one
// cleaning of a stored name into a file name: a NUL left in would cut the name the system sees
// short of the name the program checked.
QString safeFileName(const QString &name);

// The longest head of TEXT, in whole characters, whose UTF-8 form takes at most MAXBYTES bytes.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes);

// Every occurrence of pattern replaced; with exactCase false the search ignores letter case while
// the untouched text keeps its own. An empty pattern changes nothing.
QString replaceAll(const QString &s, const QString &pattern, const QString &replacement,
                   bool exactCase);

QString withTrailingSlash(const QString &path);       // paths on disk; an empty path stays empty
QString withTrailingBackslash(const QString &path);   // names stored in a cabinet

// The folder path (one trailing "/" or "\" dropped) followed by "/" when no such folder exists;
// otherwise the first free of "path(1)/", "path(2)/", ... An empty path gives an empty text.
QString freeFolderName(const QString &path);

// Our own version as "%d.%d.%d.%d" (missing parts are 0); empty when unknown.
QString fileVersionText();

QString rightPart(const QString &s, int n);   // the last n characters (all of s when shorter)

// Bits 0..31; other bit numbers change nothing / give 0.
void setBit(int &v, int n, bool on);
int bit(int v, int n);

// "yyyy-MM-dd", "HH:mm:ss" and "yyyy-MM-dd HH:mm:ss": names of dated capture folders, default
// document and folder names, stored date ranges. They read back exactly with the parsers below.
QString shortDate(const QDate &date);
QString longTime(const QTime &time);
QString dateTimeText(const QDateTime &dateTime);
QDate dateFromText(const QString &text);             // invalid when the text is not a short date
QDateTime dateTimeFromText(const QString &text);     // invalid when not a date-time text

// Date columns hold days since 1899-12-30 in local time, the time of day as fraction; 0 means
// none (an invalid QDateTime both ways).
double toOleDate(const QDateTime &dateTime);
QDateTime fromOleDate(double days);

} // namespace kestrum
