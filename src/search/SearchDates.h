#pragma once
// Date ranges of the created and modified criteria: "first day,last day,code" with the days as
// yyyy-MM-dd. Codes 2 to 7 are relative (yesterday, today, last week, this week, last month, this
// month) and are worked out again on the day a search runs; code 1 keeps its two days.

#include <QDate>
#include <QDateTime>
#include <QString>

namespace kestrum {

struct TDateRange
{
    QDate first;
    QDate last;
    int code = 0;
};

// The range text for a relative code (2..7) as of the given day; an empty text for other codes.
QString relativeDateRange(int code, const QDate &today);
QString dateRangeText(const QDate &first, const QDate &last, int code);

// Reads a stored range; relative codes are recomputed for today. Throws Error for a code other
// than 1 to 7 or a custom range whose days do not read back.
TDateRange parseDateRange(const QString &param, const QDate &today);

// The moments that cover both named days whole: the first moment of the first day, and the first
// moment of the day after the last day (excluded).
QDateTime rangeStart(const TDateRange &range);
QDateTime rangeEnd(const TDateRange &range);

} // namespace kestrum
