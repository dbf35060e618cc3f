/*
 * Implements the text, file-name, bit and date helpers declared alongside. freeFolderName probes
 * the disk, fileVersionText parses the build's version text, and the OLE date pair depends on the
 * local time zone. The other routines work on their arguments alone. The date texts use fixed
 * yyyy-MM-dd and HH:mm:ss patterns, so the parsers read back exactly what the formatters write.
 */
#include "Helpers.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace kestrum {

QString formatText(const QString &pattern, const QVariantList &args)
{
    QString out;
    out.reserve(pattern.size() + 32);
    // next indexes args. Each placeholder that finds an argument takes the next one, so arguments
    // fill placeholders strictly from left to right and surplus ones are never read.
    qsizetype next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        // A lone % as the last character is copied as plain text.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        if (pattern.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[width](s|d|u): anything else is copied as it stands.
        qsizetype j = i + 1;
        int width = 0;
        // A language file may carry any number here: stop counting once it is past the limit.
        while (j < n && pattern.at(j).isDigit() && pattern.at(j).unicode() < 128)
            width = std::min(width * 10 + (pattern.at(j++).unicode() - '0'), 1000);
        // The cap of 1000 keeps width from overflowing on a long digit run. A width over 64, or a
        // pattern that ends inside the digits, copies only the % here and lets the digits follow
        // as plain text.
        if (j >= n || width > 64) {
            out += c;
            continue;
        }
        const QChar kind = pattern.at(j);
        if (kind != QLatin1Char('s') && kind != QLatin1Char('d') && kind != QLatin1Char('u')) {
            out += c;
            continue;
        }
        if (next >= args.size()) {
            out += pattern.mid(i, j - i + 1);   // no argument left: keep the placeholder
            i = j;
            continue;
        }
        const QVariant &arg = args.at(next++);
        QString piece;
        if (kind == QLatin1Char('s'))
            piece = arg.toString();
        else if (kind == QLatin1Char('u'))
            piece = QString::number(arg.toULongLong());
        else
            piece = QString::number(arg.toLongLong());
        // arg with a positive width pads on the left with blanks, so %3d with 7 gives two blanks
        // and then 7. A longer piece is never cut.
        out += QStringLiteral("%1").arg(piece, width);
        // Jumping to the kind letter lets the loop's ++i resume on the character after the
        // placeholder.
        i = j;
    }
    return out;
}

QString safeFileName(const QString &name)
{
    QString out = name;
    // Only the first character is checked, so "..x" becomes "_.x" (the second dot stays).
    if (out.startsWith(QLatin1Char('.')))
        out[0] = QLatin1Char('_');
    // The set also holds DEL (0x7f), which the control-character test below does not cover.
    static const QString bad = QStringLiteral("\"*/:<>?\\|\x7f");
    for (QChar &c : out)
        if (c.unicode() < 0x20 || bad.contains(c))
            c = QLatin1Char('_');
    return out;
}

QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const char16_t c = text.at(i).unicode();
        qsizetype units = 1;
        int size = 3;   // the rest of the first plane; a lone surrogate is written as U+FFFD
        if (c < 0x80) {
            size = 1;
        } else if (c < 0x800) {
            size = 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            size = 4;
            units = 2;
        }
        // The loop stops at the first character that does not fit; a later, smaller character is
        // never squeezed in. For example, "aé中" with 5 bytes takes a (1) and é (2, total 3); 中
        // would make 6, so the result is "aé".
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.left(i);
}

QString replaceAll(const QString &s, const QString &pattern, const QString &replacement,
                   bool exactCase)
{
    if (pattern.isEmpty())
        return s;
    const Qt::CaseSensitivity cs = exactCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(pattern, from, cs);
        if (at < 0)
            break;
        out += QStringView(s).mid(from, at - from);
        out += replacement;
        // The search resumes after the match, so replaced text is never searched again. "aaa" with
        // "aa" becomes "x" gives "xa". Without exact case, "AbcABC" with "abc" becomes "x" gives
        // "xx".
        from = at + pattern.size();
    }
    out += QStringView(s).mid(from);
    return out;
}

QString withTrailingSlash(const QString &path)
{
    // An empty path stays empty: "/" would turn "no folder" into the file system's root.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString withTrailingBackslash(const QString &path)
{
    // Unlike withTrailingSlash, an empty path becomes a lone backslash here.
    return path.endsWith(QLatin1Char('\\')) ? path : path + QLatin1Char('\\');
}

QString freeFolderName(const QString &path)
{
    QString base = path;
    if (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\')))
        base.chop(1);
    if (base.isEmpty())
        return {};   // no name to make free (and never the root folder)
    if (!QFileInfo::exists(base))
        return base + QLatin1Char('/');
    // The count starts at 1. When C:/data and C:/data(1) both exist, "C:/data/" gives
    // "C:/data(2)/".
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1(%2)").arg(base).arg(i);
        if (!QFileInfo::exists(candidate))
            return candidate + QLatin1Char('/');
    }
}

QString fileVersionText()
{
    const QStringList parts = QStringLiteral(KESTRUM_VERSION_TEXT).split(QLatin1Char('.'));
    int numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return {};
    }
    if (parts.isEmpty() || parts.size() > 4)
        return {};
    return QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
}

QString rightPart(const QString &s, int n)
{
    // A non-positive n gives an empty text; an n past the length gives all of s.
    return n <= 0 ? QString() : s.right(n);
}

void setBit(int &v, int n, bool on)
{
    if (n < 0 || n > 31)
        return;
    // Working on unsigned keeps the shift of bit 31 well defined. setBit on 0 with n 31 and on
    // true leaves v at -2147483648.
    const unsigned mask = 1u << n;
    unsigned u = static_cast<unsigned>(v);
    u = on ? (u | mask) : (u & ~mask);
    v = static_cast<int>(u);
}

int bit(int v, int n)
{
    if (n < 0 || n > 31)
        return 0;
    return static_cast<int>((static_cast<unsigned>(v) >> n) & 1u);
}

QString shortDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString longTime(const QTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString dateTimeText(const QDateTime &dateTime)
{
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDate dateFromText(const QString &text)
{
    // Surrounding blanks are trimmed first; any text not exactly in this form gives an invalid
    // date.
    return QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
}

QDateTime dateTimeFromText(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {
const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double toOleDate(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    const QDateTime local = dateTime.toLocalTime();
    const double days = static_cast<double>(kOleEpoch.daysTo(local.date()));
    // For example, 1900-01-01 12:00 local time gives 2 days and a fraction of 0.5, so the result
    // is 2.5; 1899-12-29 06:00 gives -1.25.
    const double fraction = local.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction still counts forward in time, as the format defines it.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime fromOleDate(double days)
{
    // Zero, NaN, infinities and magnitudes above three million days give an invalid QDateTime.
    // This bounds the day count before it becomes an integer.
    if (days == 0.0 || !std::isfinite(days) || std::abs(days) > 3.0e6)
        return {};
    const double whole = std::trunc(days);
    // The fraction is taken as a magnitude, matching toOleDate. -1.25 gives whole -1 and 0.25,
    // which is 1899-12-29 06:00.
    double fraction = std::abs(days - whole);
    qint64 ms = std::llround(fraction * kMsPerDay);
    qint64 dayCount = static_cast<qint64>(whole);
    if (ms >= static_cast<qint64>(kMsPerDay)) {   // rounding reached midnight
        ms = 0;
        dayCount += 1;
    }
    const QDate date = kOleEpoch.addDays(dayCount);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

} // namespace kestrum
