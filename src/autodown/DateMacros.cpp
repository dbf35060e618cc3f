/*
 * Fills a command's date macros from the given day, each with a zero-padded and an unpadded form.
 */
#include "DateMacros.h"

namespace kestrum {

QString expandDateMacros(const QString &text, const QDate &today)
{
    // Padded to four digits so that %YY% can take the last two: year 987 gives 0987 and 87.
    const QString year = QStringLiteral("%1").arg(today.year(), 4, 10, QLatin1Char('0'));
    QString s = text;
    s.replace(QLatin1String("%YYYY%"), year);
    s.replace(QLatin1String("%YY%"), year.right(2));
    // Month 3 gives 03 here and 3 for %M%; the day follows the same rule.
    s.replace(QLatin1String("%MM%"), QStringLiteral("%1").arg(today.month(), 2, 10, QLatin1Char('0')));
    s.replace(QLatin1String("%M%"), QString::number(today.month()));
    s.replace(QLatin1String("%DD%"), QStringLiteral("%1").arg(today.day(), 2, 10, QLatin1Char('0')));
    s.replace(QLatin1String("%D%"), QString::number(today.day()));
    return s;
}

} // namespace kestrum
