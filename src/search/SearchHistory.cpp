/*
 * Keeps the search-history file as a list of text lines. loadHistory reads it, creating an empty
 * file when none exists. addHistory flattens a text to one line, appends it when no line matches
 * it ignoring case, trims the list to MaxLines and writes the whole list back through saveLines.
 */
#include "SearchHistory.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrum::SearchHistory {

static void ensureFolder(const QString &file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
}

static void saveLines(const QString &path, const QStringList &lines)
{
    ensureFolder(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves the previous history in place.
    QSaveFile file(path);
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write the search history %1: %2").arg(path, file.errorString()));
}

QStringList loadHistory()
{
    const QString path = Paths::historyFile();
    QFile file(path);
    if (!file.exists()) {
        saveLines(path, {});
        return {};
    }
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the search history %1: %2").arg(path, file.errorString()));
    QStringList lines = decodeLegacyText(file.readAll()).split(u'\n');
    for (QString &line : lines) {
        // Files written with CR LF line ends give pieces ending in a carriage return, which is cut
        // off here.
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // A final line end leaves one empty piece behind; it is not a history entry.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void addHistory(const QString &text)
{
    // One entry is one line: a line break inside the text would turn it into two entries.
    QString entry = text;
    entry.replace(u'\r', u' ').replace(u'\n', u' ');
    if (entry.trimmed().isEmpty())
        return;
    QStringList lines = loadHistory();
    const bool known = std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
        return line.compare(entry, Qt::CaseInsensitive) == 0;
    });
    // A known text still reaches the save below, so the file is rewritten on every call that gets
    // this far.
    if (!known)
        lines.append(entry);
    // Index 1, not 0, is removed: with eleven lines the second goes and the first stays, leaving
    // ten.
    while (lines.size() > MaxLines)
        lines.removeAt(1);
    saveLines(Paths::historyFile(), lines);
}

} // namespace kestrum::SearchHistory
