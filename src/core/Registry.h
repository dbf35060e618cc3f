#pragma once
// The per-user stand-in for the Windows registry: "registry.ini" in the configuration folder,
// one section per root and key, e.g. [HKEY_CURRENT_USER\Software\Brannoch\Kestrum]. Values are
// written at once; each write re-reads the file under a lock file, so another process (an
// outside program handing over a link) never loses or clobbers a value.

#include <QString>

namespace kestrum {

class RegistryKey
{
public:
    enum Root { CurrentUser, LocalMachine };

    // The program's own key, "Software\Brannoch\Kestrum", under the given root.
    explicit RegistryKey(Root root = CurrentUser);
    RegistryKey(Root root, const QString &keyPath);

    bool hasValue(const QString &name) const;
    // "Registry text or default": the stored text, or the fallback when the value is missing.
    QString textOr(const QString &name, const QString &fallback) const;
    // "Registry integer or default": missing or not a number gives the fallback.
    int integerOr(const QString &name, int fallback) const;

    void setText(const QString &name, const QString &value);
    void setInteger(const QString &name, int value);
    void remove(const QString &name);

    QString sectionName() const { return m_section; }

private:
    QString m_section;
};

} // namespace kestrum
