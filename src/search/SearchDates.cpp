/*
 * Turns stored date-range texts into concrete day ranges. relativeDateRange rebuilds the
 * "first,last,code" text for a relative code from the run day, and parseDateRange reads either
 * kind of range through that same text. rangeStart and rangeEnd give the half-open span that
 * queries compare against.
 */
#include "SearchDates.h"

#include "core/Error.h"
#include "core/Helpers.h"

#include <QStringList>

namespace kestrum {

QString dateRangeText(const QDate &first, const QDate &last, int code)
{
    return QStringLiteral("%1,%2,%3").arg(shortDate(first), shortDate(last)).arg(code);
}

QString relativeDateRange(int code, const QDate &today)
{
    const int w = today.dayOfWeek();   // Monday 1 .. Sunday 7
    const int d = today.day();
    switch (code) {
    case 2:
        return dateRangeText(today.addDays(-1), today.addDays(-1), code);
    case 3:
        return dateRangeText(today, today, code);
    case 4:
        // On a Wednesday (w 3), last week runs from the Monday nine days back to the Sunday three
        // days back. Case 5 starts from that same Sunday.
        return dateRangeText(today.addDays(-(w + 6)), today.addDays(-w), code);
    case 5:
        return dateRangeText(today.addDays(-w), today, code);
    case 6: {
        // Stepping back d days lands on the last day of the previous month, and ten more stay
        // inside it because every month has at least 28 days. On the 15th this is 25 days back,
        // and that day's month supplies the first day.
        const QDate inLastMonth = today.addDays(-d - 10);
        const QDate first(inLastMonth.year(), inLastMonth.month(), 1);
        return dateRangeText(first, first.addMonths(1).addDays(-1), code);
    }
    case 7:
        return dateRangeText(QDate(today.year(), today.month(), 1), today, code);
    default:
        return QString();
    }
}

TDateRange parseDateRange(const QString &param, const QDate &today)
{
    const QString trimmed = param.trimmed();
    const QChar last = trimmed.isEmpty() ? QChar() : trimmed.back();
    // The code is the last character only, so a text ending in ",3" is code 3 whatever days come
    // before it.
    const int code = (last >= u'1' && last <= u'7') ? last.digitValue() : 0;
    if (code == 0)
        throw Error(QStringLiteral("The date range \"%1\" has no range code from 1 to 7.").arg(param));
    const QString text = code == 1 ? trimmed : relativeDateRange(code, today);
    const QStringList parts = text.split(u',');
    TDateRange range;
    range.code = code;
    if (parts.size() >= 2) {
        range.first = dateFromText(parts.at(0).trimmed());
        range.last = dateFromText(parts.at(1).trimmed());
    }
    if (!range.first.isValid() || !range.last.isValid())
        throw Error(QStringLiteral("The date range \"%1\" does not hold two yyyy-MM-dd dates.").arg(param));
    return range;
}

QDateTime rangeStart(const TDateRange &range)
{
    return range.first.startOfDay();
}

QDateTime rangeEnd(const TDateRange &range)
{
    // The day after the last day is excluded, so a one-day range spans exactly that whole day.
    return range.last.addDays(1).startOfDay();
}

} // namespace kestrum
