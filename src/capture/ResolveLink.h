#pragma once
// Turns the HTML of a selection dragged out of a web browser (an HTML clipboard fragment, with
// its "SourceURL:" header when the browser gives one) into links: a title and an absolute
// address each, anchors first and then image-map areas, in document order.

#include <QString>
#include <QStringList>

namespace kestrum {

class TResolveLink
{
public:
    explicit TResolveLink(const QString &fragment);

    const QStringList &titles() const { return m_titles; }
    const QStringList &addresses() const { return m_addresses; }
    int count() const { return int(m_addresses.size()); }

    QString sourceUrl() const { return m_sourceUrl; }   // "UNKNOWN" when there is none
    QString baseUrl() const { return m_baseUrl; }       // "NONE" when there is none
    bool baseFound() const { return m_baseFound; }

private:
    void add(const QString &title, const QString &href);

    QString m_sourceUrl = QStringLiteral("UNKNOWN");
    QString m_baseUrl = QStringLiteral("NONE");
    bool m_baseFound = false;
    QStringList m_titles;
    QStringList m_addresses;
};

} // namespace kestrum
