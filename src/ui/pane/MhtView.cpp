/*
 * Parses an MHT archive once into its page and parts, and indexes each part by the key the
 * document server derives from its local name, so later requests are answered from memory. Every
 * HTML this hands out, the page or a framed part, first gets a Content-Security-Policy meta tag.
 */
#include "MhtView.h"

#include "core/AsciiCase.h"
#include "core/Error.h"
#include "store/DocServing.h"

namespace kestrum::ui {

namespace {

const QByteArray kPolicy = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self' data:; script-src 'none'; "
                           "object-src 'none'; style-src 'self' data: 'unsafe-inline'; form-action 'none'; base-uri 'none'\">";

QByteArray typeWithCharset(const QByteArray &type, const QByteArray &charset)
{
    return charset.isEmpty() ? type : type + "; charset=" + charset;
}

} // namespace

std::unique_ptr<MhtView> MhtView::make(const QByteArray &content)
{
    std::unique_ptr<MhtView> view(new MhtView);
    try {
        // Only the library's Error is caught, and it turns into a null result; other exception
        // types pass through to the caller.
        view->m_page = mht::toWebPage(mht::parse(content));
    } catch (const Error &) {
        return nullptr;
    }
    // Two parts with the same key keep the later index, since QHash::insert replaces the value.
    for (int i = 0; i < view->m_page.resources.size(); ++i)
        view->m_byKey.insert(DocServing::resourceKey(view->m_page.resources.at(i).localName), i);
    return view;
}

bool MhtView::answer(const QString &key, QByteArray *type, QByteArray *body) const
{
    if (key.isEmpty()) {
        *type = typeWithCharset("text/html", m_page.charset);
        *body = withPolicy(m_page.html);
        return true;
    }
    const int index = m_byKey.value(key, -1);
    if (index < 0)
        return false;
    const mht::WebPage::Resource &r = m_page.resources.at(index);
    // A frame's page is held to the same rules as the page.
    const bool html = r.type == "text/html" || r.type == "application/xhtml+xml";
    *type = html ? QByteArray("text/html") : r.type;
    *body = html ? withPolicy(r.bytes) : r.bytes;
    return true;
}

QByteArray MhtView::withPolicy(const QByteArray &html)
{
    qsizetype at = 0;
    // Leading blanks are skipped and then one UTF-8 byte order mark. With "  <!DOCTYPE
    // html><html>", at becomes 2, the case-insensitive match succeeds, and the tag goes right
    // after the first '>'.
    while (at < html.size() && (html.at(at) == ' ' || html.at(at) == '\n' || html.at(at) == '\r' || html.at(at) == '\t'))
        ++at;
    if (html.mid(at, 3) == "\xEF\xBB\xBF")
        at += 3;
    if (asciiLower(html.mid(at, 9)) == "<!doctype") {
        const qsizetype close = html.indexOf('>', at);
        // close is -1 when no '>' follows, and then the tag is simply put first.
        if (close > 0)
            return html.left(close + 1) + kPolicy + html.mid(close + 1);
    }
    return kPolicy + html;
}

} // namespace kestrum::ui
