/*
 * Turns typed search text into lower-cased words, and splits and joins stored comma lists;
 * splitWords finds its split points through firstSeparator and isSeparator.
 */
#include "SearchText.h"

namespace kestrum {

static bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'+' || c == u',';
}

qsizetype firstSeparator(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isSeparator(text.at(i)))
            return i;
    }
    return -1;
}

QStringList splitWords(const QString &typed)
{
    QStringList words;
    QString text = asciiLower(typed.trimmed());
    while (!text.isEmpty()) {
        text = text.trimmed();
        if (text.isEmpty())
            break;
        qsizetype end = -1;
        if (text.startsWith(u'"')) {
            text.remove(0, 1);
            end = text.indexOf(u'"');
            if (end < 0)
                end = firstSeparator(text);
        } else {
            end = firstSeparator(text);
        }
        if (end < 0) {
            words.append(text);
            break;
        }
        // A leading "+" or "," survives trimming, and so can a blank after an opening quote; that
        // single separator is dropped so it never becomes a word.
        if (!text.isEmpty() && isSeparator(text.at(0))) {
            text.remove(0, 1);
            continue;
        }
        words.append(text.left(end));
        text.remove(0, end + 1);
    }
    // Catches empty words, for example from a pair of quotes with nothing between them, which
    // appends text.left(0).
    words.removeAll(QString());
    return words;
}

QStringList splitList(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    return trimmed.split(u',');
}

QString joinList(const QStringList &list)
{
    return list.join(u',');
}

} // namespace kestrum
