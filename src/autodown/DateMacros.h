#pragma once
// Date macros in directory page addresses and document filters, so that a command can name the
// current day: %YYYY% %YY% %MM% %M% %DD% %D%, exact case, replaced in that order.

#include <QDate>
#include <QString>

namespace kestrum {

QString expandDateMacros(const QString &text, const QDate &today = QDate::currentDate());

} // namespace kestrum
