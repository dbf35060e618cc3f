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

  const api = { HOST, MAX_LINKS, isWebAddress, pageRequest, linkRequest, selectionRequest, linksInSelection };
  if (typeof module !== 'undefined' && module.exports)
    module.exports = api;
  else
    root.KestrumCapture = api;
})(typeof self !== 'undefined' ? self : this);
