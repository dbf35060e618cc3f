/*
 * Reads, edits and writes the in-memory ini model. load decodes the file's bytes and hands the
 * text to parse, which builds the sections in file order. The lookups go through findSection and
 * findEntry, while the setters go through sectionFor, which creates a missing section at the end.
 * toText and save write the model back. A section header that appears twice is merged into its
 * first occurrence.
 */
#include "IniFile.h"

#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrum {

IniFile IniFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(decodeLegacyText(file.readAll()));
}

IniFile IniFile::parse(const QString &text)
{
    IniFile ini;
    Section *current = nullptr;
    const auto rawLines = text.split(QLatin1Char('\n'));
    for (QString line : rawLines) {
        // Trimming also removes the "\r" left behind by "\r\n" line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A repeated header returns to the existing section, so two [A] blocks end up as one
            // section holding both sets of lines.
            current = &ini.sectionFor(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        if (!current)
            continue;   // keys before any section belong nowhere
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" is kept with hasValue false. Value lookups skip it, but keys, lines
        // and toText keep it.
        if (eq < 0)
            current->entries.push_back({line, QString(), false});
        else
            current->entries.push_back({line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), true});
    }
    return ini;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

IniFile::Section &IniFile::sectionFor(const QString &name)
{
    for (Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    m_sections.push_back({name, {}});
    return m_sections.back();
}

const IniFile::Entry *IniFile::findEntry(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    // When a key appears more than once, the first entry that has a value wins.
    for (const Entry &e : s->entries)
        if (e.hasValue && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool IniFile::hasSection(const QString &section) const { return findSection(section) != nullptr; }

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            names << e.key;
    return names;
}

QStringList IniFile::lines(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            out << (e.hasValue ? e.key + QLatin1Char('=') + e.value : e.key);
    return out;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return findEntry(section, key) != nullptr;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const Entry *e = findEntry(section, key);
    return e ? e->value : fallback;
}

int IniFile::intValue(const QString &section, const QString &key, int fallback) const
{
    const Entry *e = findEntry(section, key);
    if (!e)
        return fallback;
    bool ok = false;
    // Text such as "12px" or "0x10" fails the base-10 conversion and gives the fallback.
    const int v = e->value.toInt(&ok, 10);
    return ok ? v : fallback;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    // Values are single-line in this format; a line break would split the key.
    QString flat = value;
    // A "\r\n" inside the value becomes two blanks.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    Section &s = sectionFor(section);
    for (Entry &e : s.entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = flat;
            e.hasValue = true;
            return;
        }
    s.entries.push_back({key, flat, true});
}

void IniFile::setInt(const QString &section, const QString &key, int value)
{
    setValue(section, key, QString::number(value));
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    // Every matching entry is removed, key-only lines included.
    for (Section &s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            std::erase_if(s.entries, [&](const Entry &e) {
                return e.key.compare(key, Qt::CaseInsensitive) == 0;
            });
}

QString IniFile::toText() const
{
    QString out;
    for (const Section &s : m_sections) {
        // A blank line separates sections; nothing comes before the first one.
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const Entry &e : s.entries)
            out += (e.hasValue ? e.key + QLatin1Char('=') + e.value : e.key) + QLatin1Char('\n');
    }
    return out;
}

bool IniFile::save(const QString &path) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(toText().toUtf8());
    // The target file is replaced only when commit succeeds; a failed write makes commit return
    // false and leaves the old file in place.
    return file.commit();
}

} // namespace kestrum
