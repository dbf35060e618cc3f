#pragma once
// An MHT document as the pane shows it: the page the archive holds, its addresses of the other
// parts turned into names beside it, answered from memory. The archive is outside input, so each
// of its pages says by its own policy that it runs no script and reaches nothing but its own
// parts, whatever the pane allows stored pages.

#include "exchange/MhtArchive.h"

#include <QHash>
#include <QString>
#include <memory>

namespace kestrum::ui {

class MhtView
{
public:
    // Null when CONTENT is no archive the pane can show.
    static std::unique_ptr<MhtView> make(const QByteArray &content);

    // What the address key KEY (DocServing::resourceKey, empty for the page itself) answers:
    // false when the archive has no such part.
    bool answer(const QString &key, QByteArray *type, QByteArray *body) const;

    // HTML with the policy put first in its head (after the doctype, so the page keeps its mode).
    static QByteArray withPolicy(const QByteArray &html);

private:
    mht::WebPage m_page;
    QHash<QString, int> m_byKey;
};

} // namespace kestrum::ui
