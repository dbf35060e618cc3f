#pragma once
// An ini-style file kept in memory in file order: sections and keys are looked up without regard
// to letter case, as the classic profile functions did, and written back as UTF-8 with "\n".
// Lines without "=" are kept, so item sections of language files read back whole.

#include <QString>
#include <QStringList>
#include <vector>

namespace kestrum {

class IniFile
{
public:
    IniFile() = default;

    // A missing or unreadable file gives an empty IniFile; garbage lines are skipped.
    static IniFile load(const QString &path);
    static IniFile parse(const QString &text);

    bool hasSection(const QString &section) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;    // in file order, key-only lines included
    QStringList lines(const QString &section) const;   // the raw lines of a section, trimmed
    bool contains(const QString &section, const QString &key) const;

    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    // A missing key or a value that is not a decimal integer gives the fallback.
    int intValue(const QString &section, const QString &key, int fallback) const;

    void setValue(const QString &section, const QString &key, const QString &value);
    void setInt(const QString &section, const QString &key, int value);
    void removeKey(const QString &section, const QString &key);

    QString toText() const;
    // Writes atomically (temporary file and rename), creating the folder. False on failure.
    bool save(const QString &path) const;

private:
    struct Entry { QString key; QString value; bool hasValue = true; };
    struct Section { QString name; std::vector<Entry> entries; };

    const Section *findSection(const QString &name) const;
    Section &sectionFor(const QString &name);
    const Entry *findEntry(const QString &section, const QString &key) const;

    std::vector<Section> m_sections;
};

} // namespace kestrum
