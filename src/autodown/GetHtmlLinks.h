#pragma once
// The links of a directory page: absolute address and title of every anchor, in document order,
// duplicates kept. Works on the page's bytes like the HTML parser; base tags met before a link
// apply to it and to every later one.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrum {

class TGetHtmlLinks
{
public:
    TGetHtmlLinks(const QByteArray &html, const QString &pageUrl);

    const QStringList &addresses() const { return m_addresses; }
    const QStringList &titles() const { return m_titles; }
    int count() const { return int(m_addresses.size()); }

private:
    QStringList m_addresses;
    QStringList m_titles;
};

} // namespace kestrum
