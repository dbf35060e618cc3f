// What the extension hands to Kestrum's native host. Free of browser calls, so it can be tested
// outside a browser; background.js does the browser's part.
(function (root) {
  'use strict';

  // The native host's name, as in its manifests.
  const HOST = 'io.github.kestrum.capture';
  // The host refuses more than this; a selection is cut here rather than refused.
  const MAX_LINKS = 1000;
  const MAX_ADDRESS = 8192;

  function isWebAddress(address) {
    if (typeof address !== 'string' || address.length === 0 || address.length > MAX_ADDRESS)
      return false;
    try {
      const url = new URL(address);
      return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
    } catch (e) {
      return false;
    }
  }

  function text(value) {
    return typeof value === 'string' ? value.trim() : '';
  }

  // The page of TAB, or null when it is not a web page (about:, file:, the browser's own pages).
  function pageRequest(tab) {
    if (!tab || !isWebAddress(tab.url))
      return null;
    return { type: 'link', url: tab.url, title: text(tab.title) };
  }

  // The link under the pointer (Firefox also says its text).
  function linkRequest(info) {
    if (!info || !isWebAddress(info.linkUrl))
      return null;
    return { type: 'link', url: info.linkUrl, title: text(info.linkText) };
  }

  // The web links of a selection, each once (the first text wins), at most MAX_LINKS.
  function selectionRequest(links) {
    const seen = new Set();
    const kept = [];
    for (const link of Array.isArray(links) ? links : []) {
      if (!link || !isWebAddress(link.url) || seen.has(link.url))
        continue;
      seen.add(link.url);
      kept.push({ url: link.url, title: text(link.title) });
      if (kept.length === MAX_LINKS)
        break;
    }
    return kept.length ? { type: 'links', links: kept } : null;
  }

  // Runs inside the page: the links the selection touches, with their texts, in page order.
  function linksInSelection() {
    const selection = window.getSelection();
    const found = [];
    if (!selection || selection.rangeCount === 0)
      return found;
    for (const a of document.querySelectorAll('a[href], area[href]')) {
      if (typeof a.href !== 'string')
        continue;   // an SVG link
      for (let i = 0; i < selection.rangeCount; ++i) {
        if (selection.getRangeAt(i).intersectsNode(a)) {
          found.push({ url: a.href, title: a.textContent || a.getAttribute('alt') || '' });
          break;
        }
      }
    }
    return found;
  }

  // "Capture this page": the tab as the user sees it (snapshot.js, run in the tab), with the
  // bytes of the pictures, style sheets and fonts it names, fetched in the tab with the user's
  // session. The host and Kestrum bound a snapshot to this; the extension says so before sending.
  const MAX_SNAPSHOT_BYTES = 256 * 1024 * 1024;
  // Resources fetched at most, and style sheets followed this deep (@import, url()).
  const MAX_RESOURCES = 3000;
  const MAX_SHEET_DEPTH = 4;
  // Resources asked of the tab at once. The tab answers once it holds BATCH bytes, and leaves out
  // a single resource over RESOURCE bytes (Kestrum fetches that itself), so that no answer grows
  // past what the browser passes between the tab and the extension.
  const FETCH_BATCH = 8;
  const TAB_LIMITS = { batch: 16 * 1024 * 1024, resource: 64 * 1024 * 1024 };
  // Base64 characters a part carries: a multiple of 4, so each part decodes on its own, and well
  // under the 1 MiB a native message may have.
  const PART_CHARS = 4 * 174762;

  class SnapshotTooLarge extends Error {}

  function decodeAttribute(value) {
    return value.replace(/&(amp|quot|lt|gt|nbsp|#(\d+)|#x([0-9a-f]+));/gi, (all, name, dec, hex) => {
      const code = dec ? Number(dec) : hex ? parseInt(hex, 16) : -1;
      if (code >= 0)
        return code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
      return { amp: '&', quot: '"', lt: '<', gt: '>', nbsp: '\u00a0' }[name.toLowerCase()];
    });
  }

  function absoluteWeb(address, base) {
    try {
      const url = new URL(address.trim(), base);
      url.hash = '';
      return isWebAddress(url.href) ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  // The addresses a style sheet's text names: url()s (pictures, fonts) and @imports.
  function cssAddresses(text, base) {
    const found = [];
    const pattern = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)|@import\s+(?:"([^"]*)"|'([^']*)')/gi;
    for (const m of String(text).matchAll(pattern)) {
      const url = absoluteWeb(m[1] ?? m[2] ?? m[3] ?? m[4] ?? m[5] ?? '', base);
      if (url)
        found.push(url);
    }
    return found;
  }

  // The pictures, style sheets and fonts a snapshot's markup names (its addresses are absolute).
  function snapshotAddresses(html, base) {
    const found = [];
    const add = (value) => {
      const url = absoluteWeb(decodeAttribute(value), base);
      if (url)
        found.push(url);
    };
    for (const tag of String(html).matchAll(/<([a-zA-Z][\w-]*)((?:\s+[^\s=>\/]+(?:="[^"]*")?)*)\s*\/?>/g)) {
      const name = tag[1].toLowerCase();
      const attrs = {};
      for (const a of tag[2].matchAll(/([^\s=>\/]+)(?:="([^"]*)")?/g))
        attrs[a[1].toLowerCase()] = a[2] ?? '';
      // A <source> of a video or a sound is no picture: Kestrum fetches what it keeps of those.
      if ((name === 'img' || name === 'image' || (name === 'input' && /^image$/i.test(attrs.type || ''))) && attrs.src)
        add(attrs.src);
      if ((name === 'img' || name === 'source') && attrs.srcset) {
        for (const candidate of attrs.srcset.split(','))
          add(candidate.trim().split(/\s+/)[0] || '');
      }
      if (name === 'video' && attrs.poster)
        add(attrs.poster);
      if (attrs.background)
        add(attrs.background);
      if (name === 'link' && attrs.href && /(^|\s)(stylesheet|icon)(\s|$)/i.test(attrs.rel || ''))
        add(attrs.href);
      if (attrs.style)
        found.push(...cssAddresses(decodeAttribute(attrs.style), base));
    }
    for (const style of String(html).matchAll(/<style\b[^>]*>([\s\S]*?)<\/style>/gi))
      found.push(...cssAddresses(style[1], base));
    return found;
  }

  function base64Bytes(data) {
    const padding = data.endsWith('==') ? 2 : data.endsWith('=') ? 1 : 0;
    return (data.length / 4) * 3 - padding;
  }

  function bytesToBase64(bytes) {
    let out = '';
    for (let i = 0; i < bytes.length; i += 0x6000)   // a multiple of 3: the pieces join
      out += btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x6000)));
    return out;
  }

  function base64ToText(data) {
    const binary = atob(data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i)
      bytes[i] = binary.charCodeAt(i);
    return new TextDecoder().decode(bytes);
  }

  // Runs inside the tab (an isolated world, with the page's origin and cookies): the bytes of
  // each address, as base64, fetched as the page itself would; BUDGET bounds them all. What the
  // browser does not give (another origin without CORS, an error) is left out, and Kestrum
  // fetches it the ordinary way. Addresses not reached within LIMITS.batch come back as REST.
  async function fetchInPage(addresses, budget, limits) {
    const out = [];
    let held = 0;
    for (let n = 0; n < addresses.length; ++n) {
      const url = addresses[n];
      if (held >= limits.batch)
        return { over: false, results: out, rest: addresses.slice(n) };
      try {
        const response = await fetch(url, { credentials: 'include', cache: 'force-cache' });
        if (!response.ok) {
          out.push({ url, error: 'HTTP ' + response.status });
          continue;
        }
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (bytes.length > limits.resource) {
          out.push({ url, error: 'too large to pass from the tab' });
          continue;
        }
        held += bytes.length;
        budget -= bytes.length;
        if (budget < 0)
          return { over: true, results: out };
        let data = '';
        for (let i = 0; i < bytes.length; i += 0x6000)
          data += btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x6000)));
        out.push({ url, type: response.headers.get('content-type') || '', data });
      } catch (e) {
        out.push({ url, error: String((e && e.message) || e) });
      }
    }
    return { over: false, results: out };
  }

  function isStyleSheet(type, url) {
    return /^text\/css\b/i.test(type || '') || /\.css(\?|$)/i.test(new URL(url).pathname);
  }

  // SNAPSHOT is what snapshot.js returned ({html, title, frames}); FETCHALL(addresses, budget) is
  // fetchInPage run in the tab. Returns the page's request for the host: {url, title, page (its
  // text), resources: [{url, data (base64)}]}. Throws SnapshotTooLarge past the bound.
  async function collectSnapshot(snapshot, pageUrl, title, fetchAll) {
    const page = { url: pageUrl, title: text(title) || text(snapshot.title), page: String(snapshot.html || ''), resources: [] };
    let size = new TextEncoder().encode(page.page).length;
    const taken = new Set([pageUrl]);
    let wanted = snapshotAddresses(page.page, pageUrl);
    for (const frame of Array.isArray(snapshot.frames) ? snapshot.frames : []) {
      if (!frame || !isWebAddress(frame.url) || taken.has(frame.url) || typeof frame.html !== 'string')
        continue;
      taken.add(frame.url);
      const bytes = new TextEncoder().encode(frame.html);
      size += bytes.length;
      page.resources.push({ url: frame.url, data: bytesToBase64(bytes) });
      wanted = wanted.concat(snapshotAddresses(frame.html, frame.url));
    }
    if (size > MAX_SNAPSHOT_BYTES)
      throw new SnapshotTooLarge();
    for (let depth = 0; depth <= MAX_SHEET_DEPTH && wanted.length; ++depth) {
      const round = [];
      for (const url of wanted) {
        if (!taken.has(url) && taken.size <= MAX_RESOURCES) {
          taken.add(url);
          round.push(url);
        }
      }
      wanted = [];
      const queue = round.slice();
      while (queue.length) {
        const batch = queue.splice(0, FETCH_BATCH);
        const answer = await fetchAll(batch, MAX_SNAPSHOT_BYTES - size);
        const rest = (answer && Array.isArray(answer.rest) ? answer.rest : []).filter((url) => batch.includes(url));
        if (rest.length < batch.length)   // always some progress
          queue.unshift(...rest);
        for (const r of (answer && answer.results) || []) {
          if (!r || typeof r.data !== 'string' || !batch.includes(r.url) || rest.includes(r.url))
            continue;
          size += base64Bytes(r.data);
          page.resources.push({ url: r.url, data: r.data });
          if (isStyleSheet(r.type, r.url))
            wanted = wanted.concat(cssAddresses(base64ToText(r.data), r.url));
        }
        if ((answer && answer.over) || size > MAX_SNAPSHOT_BYTES)
          throw new SnapshotTooLarge();
      }
    }
    return page;
  }

  // The messages that carry PAGE (as collectSnapshot made it) to the host, in order.
  function snapshotMessages(page) {
    const parts = [];
    const split = (kind, url, data) => {
      for (let i = 0; i === 0 || i < data.length; i += PART_CHARS) {
        const part = { type: 'snapshot-part', kind, data: data.slice(i, i + PART_CHARS) };
        if (url)
          part.url = url;
        parts.push(part);
      }
    };
    const pageData = bytesToBase64(new TextEncoder().encode(page.page));
    split('page', null, pageData);
    let size = base64Bytes(pageData);
    for (const r of page.resources) {
      split('resource', r.url, r.data);
      size += base64Bytes(r.data);
    }
    return [{ type: 'snapshot-begin', url: page.url, title: page.title, charset: 'utf-8', parts: parts.length, size },
      ...parts, { type: 'snapshot-end' }];
  }

  // Sends MESSAGES over a port CONNECT opens, each once the host has answered the last; returns
  // the host's last answer, or its first refusal.
  async function sendSnapshot(connect, messages) {
    const port = connect(HOST);
    let waiting = null;
    let ended = null;
    port.onMessage.addListener((reply) => {
      const w = waiting;
      waiting = null;
      if (w)
        w.resolve(reply);
    });
    port.onDisconnect.addListener((p) => {
      const error = (p && p.error) || (globalThis.chrome && chrome.runtime && chrome.runtime.lastError);
      ended = String((error && error.message) || 'the native host ended');
      const w = waiting;
      waiting = null;
      if (w)
        w.resolve({ ok: false, error: ended });
    });
    try {
      let reply = { ok: false, error: 'no answer' };
      for (const message of messages) {
        if (ended)
          return { ok: false, error: ended };
        reply = await new Promise((resolve) => {
          waiting = { resolve };
          port.postMessage(message);
        });
        if (!reply || !reply.ok)
          return reply || { ok: false, error: 'no answer' };
      }
      return reply;
    } finally {
      if (!ended)
        port.disconnect();
    }
  }

  const api = {
    HOST, MAX_LINKS, MAX_SNAPSHOT_BYTES, PART_CHARS, TAB_LIMITS, SnapshotTooLarge, isWebAddress, pageRequest, linkRequest,
    selectionRequest, linksInSelection, snapshotAddresses, cssAddresses, fetchInPage, collectSnapshot, snapshotMessages,
    sendSnapshot,
  };
  if (typeof module !== 'undefined' && module.exports)
    module.exports = api;
  else
    root.KestrumCapture = api;
})(typeof self !== 'undefined' ? self : this);
