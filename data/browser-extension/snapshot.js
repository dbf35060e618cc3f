// Runs in an isolated world of the page: it shares the page's document but none of its script
// globals, so nothing the page defined can see or change what this returns. It serialises the
// document as it is shown now, and makes the copy inert and independent of the page's scripts:
// addresses absolute, the picture each <img> chose, canvases as pictures, open shadow roots as
// declarative templates, form state as attributes, no scripts, handlers or <noscript>.
// The result is a JSON text: {html, title, frames: [{url, html}]} where frames are the
// same-origin frame pages with an address of their own, snapshotted the same way.
(function () {
    'use strict';
    const HTML_NS = 'http://www.w3.org/1999/xhtml';
    const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param',
                          'source', 'track', 'wbr', 'keygen']);
    const RAW = new Set(['style', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext']);
    const DROPPED = new Set(['script', 'noscript']);
    const URL_ATTRS = {
        a: ['href'], area: ['href'], link: ['href'], img: ['src'], source: ['src'], video: ['src', 'poster'],
        audio: ['src'], track: ['src'], embed: ['src'], object: ['data'], iframe: ['src'], frame: ['src'],
        input: ['src'], form: ['action'], button: ['formaction'], body: ['background'], table: ['background'],
        td: ['background'], th: ['background'], blockquote: ['cite'], q: ['cite'], ins: ['cite'], del: ['cite'],
    };
    const frames = [];

    function absolute(value, base) {
        if (value === '' || value.startsWith('#') || value.startsWith('data:'))
            return value;
        try {
            return new URL(value, base).href;
        } catch (e) {
            return value;
        }
    }
    function escapeText(s) {
        return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
    }
    function escapeAttr(s) {
        return s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/\u00a0/g, '&nbsp;');
    }
    function sheetText(sheet) {
        try {
            return Array.from(sheet.cssRules, (r) => r.cssText).join('\n');
        } catch (e) {
            return '';   // a sheet of another origin: its <link> is fetched the ordinary way
        }
    }
    function adoptedStyles(root, out) {
        let sheets = [];
        try {
            sheets = Array.from(root.adoptedStyleSheets || []);
        } catch (e) {
        }
        for (const s of sheets)
            out.push('<style>', sheetText(s).replace(/<\/style/gi, '<\\/style'), '</style>');
    }
    function isScriptAddress(value) {
        return /^\s*(javascript|vbscript):/i.test(value);
    }
    function tagName(el) {
        return el.namespaceURI === HTML_NS ? el.localName : el.tagName;
    }

    // The attributes as [name, value] pairs, with the element's live state folded in.
    function attributesOf(el, name, base) {
        const attrs = new Map();
        for (const a of Array.from(el.attributes)) {
            const n = a.name;
            if (/^on/i.test(n))
                continue;
            attrs.set(n, a.value);
        }
        for (const n of URL_ATTRS[name] || []) {
            if (!attrs.has(n))
                continue;
            const v = attrs.get(n);
            if (isScriptAddress(v))
                attrs.delete(n);
            else
                attrs.set(n, absolute(v, base));
        }
        for (const n of ['href', 'src', 'action', 'formaction', 'xlink:href']) {
            if (attrs.has(n) && isScriptAddress(attrs.get(n)))
                attrs.delete(n);
        }
        if (name === 'img') {
            if (el.currentSrc)
                attrs.set('src', el.currentSrc);
            attrs.delete('srcset');
            attrs.delete('sizes');
            attrs.delete('loading');
        } else if ((name === 'video' || name === 'audio') && el.currentSrc) {
            attrs.set('src', el.currentSrc);
        } else if (name === 'input') {
            const type = (el.type || '').toLowerCase();
            if (type === 'checkbox' || type === 'radio') {
                if (el.checked)
                    attrs.set('checked', '');
                else
                    attrs.delete('checked');
            } else if (type !== 'password' && type !== 'file' && type !== 'hidden') {
                // A password typed or filled in never goes into the copy.
                attrs.set('value', el.value);
            }
        } else if (name === 'option') {
            if (el.selected)
                attrs.set('selected', '');
            else
                attrs.delete('selected');
        } else if (name === 'details' && el.open) {
            attrs.set('open', '');
        }
        return attrs;
    }

    function openTag(name, attrs) {
        let s = '<' + name;
        for (const [n, v] of attrs)
            s += ' ' + n + '="' + escapeAttr(v) + '"';
        return s + '>';
    }

    function canvasPicture(el, out) {
        let data = '';
        try {
            data = el.toDataURL('image/png');
        } catch (e) {
            return false;   // drawn from another origin's pictures: it cannot be read
        }
        const attrs = new Map();
        for (const a of Array.from(el.attributes)) {
            if (!/^on/i.test(a.name))
                attrs.set(a.name, a.value);
        }
        attrs.set('width', String(el.width));
        attrs.set('height', String(el.height));
        attrs.set('src', data);
        out.push(openTag('img', attrs));
        return true;
    }

    function frameContent(el, attrs, base) {
        let doc = null;
        try {
            doc = el.contentDocument;
        } catch (e) {
        }
        if (!doc || !doc.documentElement)
            return;   // another origin's frame: fetched the ordinary way
        let address = '';
        try {
            address = el.contentWindow.location.href;
        } catch (e) {
        }
        const html = serializeDocument(doc, /^https?:/i.test(address) ? address : base);
        if (/^https?:/i.test(address)) {
            frames.push({url: address, html: html});
            attrs.set('src', address);
            attrs.delete('srcdoc');
        } else {
            attrs.delete('src');
            attrs.set('srcdoc', html);
        }
    }

    function serializeChildren(node, out, base, rawParent) {
        for (let c = node.firstChild; c; c = c.nextSibling)
            serializeNode(c, out, base, rawParent);
    }

    function serializeNode(node, out, base, rawParent) {
        switch (node.nodeType) {
        case Node.TEXT_NODE:
            out.push(rawParent ? node.data : escapeText(node.data));
            return;
        case Node.COMMENT_NODE:
            out.push('<!--', node.data.replace(/-->/g, '--&gt;'), '-->');
            return;
        case Node.ELEMENT_NODE:
            break;
        default:
            return;
        }
        const el = node;
        const name = tagName(el);
        const lower = name.toLowerCase();
        if (DROPPED.has(lower))
            return;
        if (lower === 'base')
            return;   // the copy states its own
        if (lower === 'meta') {
            const equiv = (el.getAttribute('http-equiv') || '').toLowerCase();
            if (el.hasAttribute('charset') || equiv === 'content-type' || equiv === 'refresh')
                return;
        }
        if (lower === 'link') {
            const rel = (el.getAttribute('rel') || '').toLowerCase();
            if (/\b(modulepreload|preload|prefetch)\b/.test(rel) && (el.getAttribute('as') || 'script') === 'script')
                return;
        }
        if (lower === 'source' && el.parentElement && el.parentElement.localName === 'picture')
            return;   // the <img> holds the picture the browser chose
        if (lower === 'canvas' && canvasPicture(el, out))
            return;
        const attrs = attributesOf(el, lower, base);
        if (lower === 'iframe' || lower === 'frame')
            frameContent(el, attrs, base);
        out.push(openTag(name, attrs));
        if (lower === 'head')
            out.push('<meta charset="utf-8">', '<base href="', escapeAttr(base), '">');
        if (VOID.has(lower) && el.namespaceURI === HTML_NS)
            return;
        if (el.shadowRoot) {
            out.push('<template shadowrootmode="', el.shadowRoot.mode, '" shadowroot="', el.shadowRoot.mode, '">');
            adoptedStyles(el.shadowRoot, out);
            serializeChildren(el.shadowRoot, out, base, false);
            out.push('</template>');
        }
        if (lower === 'template' && el.content) {
            serializeChildren(el.content, out, base, false);
        } else if (lower === 'textarea') {
            out.push(escapeText(el.value));
        } else if (lower === 'style' && el.sheet && !el.textContent.trim()) {
            // Rules a script put in through the style sheet's own functions have no text.
            out.push(sheetText(el.sheet).replace(/<\/style/gi, '<\\/style'));
        } else if (lower === 'iframe') {
            // Its text is fallback content that no browser shows.
        } else {
            serializeChildren(el, out, base, RAW.has(lower));
        }
        if (lower === 'head')
            adoptedStyles(el.ownerDocument, out);
        out.push('</', name, '>');
    }

    function serializeDocument(doc, base) {
        const out = [];
        const dt = doc.doctype;
        if (dt) {
            let s = '<!DOCTYPE ' + dt.name;
            if (dt.publicId)
                s += ' PUBLIC "' + dt.publicId + '"' + (dt.systemId ? ' "' + dt.systemId + '"' : '');
            else if (dt.systemId)
                s += ' SYSTEM "' + dt.systemId + '"';
            out.push(s + '>\n');
        }
        serializeNode(doc.documentElement, out, base, false);
        return out.join('');
    }

    const html = serializeDocument(document, document.baseURI || location.href);
    return JSON.stringify({html: html, title: document.title, frames: frames});
})()
