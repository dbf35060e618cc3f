// The browser extension without a browser: its requests, its menus and its hand-over, driven
// through a stand-in for the WebExtension API the way Chromium (a service worker that imports
// capture.js) and Firefox (an event page after capture.js) load it.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const source = process.env.KESTRUM_SOURCE_DIR || path.join(__dirname, '..', '..');
const extensionDir = path.join(source, 'data', 'browser-extension');
const read = (file) => fs.readFileSync(path.join(extensionDir, file), 'utf8');
const capture = require(path.join(extensionDir, 'capture.js'));
const manifest = JSON.parse(read('manifest.json'));
const locale = (name) => JSON.parse(read(`_locales/${name}/messages.json`));

test('only web addresses are handed over', () => {
  const cases = [
    ['https://example.org/a?b#c', true], ['http://例子.测试/页', true], ['HTTP://EXAMPLE.ORG/', true],
    ['javascript:alert(1)', false], ['file:///etc/passwd', false], ['data:text/html,x', false],
    ['about:blank', false], ['chrome://settings', false], ['moz-extension://x/y', false],
    ['', false], [undefined, false], ['https://' + 'x'.repeat(9000) + '.org/', false],
  ];
  for (const [address, ok] of cases)
    assert.strictEqual(capture.isWebAddress(address), ok, String(address));
  assert.strictEqual(capture.pageRequest({ url: 'about:newtab', title: 'x' }), null);
  assert.deepStrictEqual(capture.pageRequest({ url: 'https://example.org/', title: ' T ' }),
    { type: 'link', url: 'https://example.org/', title: 'T' });
  assert.deepStrictEqual(capture.linkRequest({ linkUrl: 'https://example.org/l' }),
    { type: 'link', url: 'https://example.org/l', title: '' });
});

test('a selection is its web links, each once, cut at the limit', () => {
  const request = capture.selectionRequest([
    { url: 'https://a.example/', title: ' first ' }, { url: 'mailto:x@y' }, { url: 'https://a.example/', title: 'again' },
    null, { url: 'http://b.example/' },
  ]);
  assert.deepStrictEqual(request, { type: 'links', links: [
    { url: 'https://a.example/', title: 'first' }, { url: 'http://b.example/', title: '' }] });
  assert.strictEqual(capture.selectionRequest([{ url: 'javascript:void 0' }]), null);
  const many = Array.from({ length: capture.MAX_LINKS + 5 }, (_, i) => ({ url: `https://e.example/${i}` }));
  assert.strictEqual(capture.selectionRequest(many).links.length, capture.MAX_LINKS);
});

test('manifest, locales and installed host agree', () => {
  const zh = locale('zh_CN');
  const en = locale('en');
  assert.deepStrictEqual(Object.keys(zh).sort(), Object.keys(en).sort());
  for (const name of JSON.stringify(manifest).match(/__MSG_\w+__/g))
    assert.ok(zh[name.slice(6, -2)], name);
  assert.strictEqual(manifest.manifest_version, 3);
  for (const file of [manifest.background.service_worker, ...manifest.background.scripts])
    assert.ok(fs.existsSync(path.join(extensionDir, file)), file);
  // The host's manifests allow exactly these ids (see src/nativehost).
  const hostRules = fs.readFileSync(path.join(source, 'src', 'nativehost', 'CMakeLists.txt'), 'utf8');
  const hex = crypto.createHash('sha256').update(Buffer.from(manifest.key, 'base64')).digest('hex').slice(0, 32);
  const chromiumId = [...hex].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join('');
  assert.match(hostRules, new RegExp(`KESTRUM_CHROMIUM_EXTENSION_ID ${chromiumId} `));
  assert.match(hostRules, new RegExp(`KESTRUM_FIREFOX_EXTENSION_ID ${manifest.browser_specific_settings.gecko.id.replace(/\./g, '\\.')} `));
  const install = fs.readFileSync(path.join(source, 'src', 'nativehost', 'InstallHostManifests.cmake'), 'utf8');
  assert.match(install, new RegExp(`set\\(name ${capture.HOST.replace(/\./g, '\\.')}\\)`));
});

// The tab's side of a snapshot: fetchInPage run as in the tab, against RESPONSES by address
// ({body, type, status}); each request's credentials are noted in FETCHED.
function runInTab(func, args, responses, fetched) {
  const tab = vm.createContext({
    btoa, URL, Uint8Array, String,
    fetch: async (url, init) => {
      fetched.push({ url, credentials: init && init.credentials });
      const r = responses[url];
      if (!r)
        throw new TypeError('Failed to fetch');
      const body = Buffer.isBuffer(r.body) || r.body instanceof ArrayBuffer ? r.body : Buffer.from(r.body);
      return {
        ok: (r.status || 200) < 400, status: r.status || 200,
        headers: { get: (name) => (name.toLowerCase() === 'content-type' ? r.type || '' : null) },
        arrayBuffer: async () => (body instanceof ArrayBuffer ? body
          : body.buffer.slice(body.byteOffset, body.byteOffset + body.length)),
      };
    },
  });
  return vm.runInContext(`(${func.toString()})`, tab)(...args);
}

// Loads the extension into a fresh global with a stand-in browser; REPLY is what the host answers
// a sendNativeMessage. TAB: the page's snapshot (what snapshot.js returns, or an Error when the
// page may not be scripted), the RESPONSES the tab's fetches get, LIMITS in place of the tab's
// own, and HOSTANSWER(message, index), the host's answer on a connectNative port (ok by default).
function loadExtension(flavour, reply, tab = {}) {
  const messages = locale(manifest.default_locale);
  const state = { listeners: {}, menus: [], sent: [], badge: [], title: [], scripted: [], selection: [], port: [],
    fetched: [], disconnected: 0 };
  const event = (name) => ({ addListener: (f) => { state.listeners[name] = f; } });
  const api = {
    runtime: {
      onInstalled: event('installed'),
      sendNativeMessage: async (host, message) => {
        state.sent.push({ host, message });
        if (reply instanceof Error)
          throw reply;
        return reply;
      },
      connectNative: (host) => {
        const listeners = { message: [], disconnect: [] };
        const port = {
          onMessage: { addListener: (f) => listeners.message.push(f) },
          onDisconnect: { addListener: (f) => listeners.disconnect.push(f) },
          postMessage: (message) => {
            // Native messaging copies the message as JSON, and a host takes at most 1 MiB.
            const json = JSON.stringify(message);
            state.port.push({ host, message: JSON.parse(json), bytes: Buffer.byteLength(json) });
            const answer = (tab.hostAnswer || (() => ({ ok: true })))(message, state.port.length - 1);
            setImmediate(() => listeners.message.forEach((f) => f(answer)));
          },
          disconnect: () => { ++state.disconnected; },
        };
        return port;
      },
    },
    contextMenus: { removeAll: (done) => done(), create: (item) => state.menus.push(item), onClicked: event('menu') },
    action: {
      onClicked: event('action'),
      setBadgeText: async ({ text }) => state.badge.push(text),
      setTitle: async ({ title }) => state.title.push(title),
    },
    i18n: { getMessage: (key, subs) => messages[key].message.replace(/\$\w+\$/, (subs || [])[0] || '') },
    scripting: {
      executeScript: async (details) => {
        state.scripted.push(details);
        if (details.files) {
          assert.strictEqual(JSON.stringify(details.files), '["snapshot.js"]');
          if (tab.snapshot instanceof Error)
            throw tab.snapshot;
          return [{ frameId: 0, result: JSON.stringify(tab.snapshot) }];
        }
        if (details.func && details.func.name === 'fetchInPage')
          return [{ frameId: 0, result: await runInTab(details.func, tab.limits ? [...details.args.slice(0, 2), tab.limits]
            : details.args, tab.responses || {}, state.fetched) }];
        return [{ frameId: details.target.frameIds[0], result: state.selection }];
      },
    },
  };
  const context = vm.createContext({ console, URL, Set, TextEncoder, TextDecoder, btoa, atob, Uint8Array, setImmediate });
  if (flavour === 'chromium') {
    context.chrome = api;
    context.importScripts = (file) => vm.runInContext(read(file), context, { filename: file });
  } else {
    context.browser = api;
  }
  const scripts = flavour === 'chromium' ? [manifest.background.service_worker] : manifest.background.scripts;
  for (const file of scripts)
    vm.runInContext(read(file), context, { filename: file });
  state.listeners.installed();
  return state;
}

for (const flavour of ['chromium', 'firefox']) {
  test(`${flavour}: the three menu items hand over page, link and selection`, async () => {
    const s = loadExtension(flavour, { ok: true, sent: 1 }, { snapshot: { html: '<p>shown</p>', title: 'Shown', frames: [] } });
    assert.deepStrictEqual(s.menus.map((m) => [m.id, m.contexts[0], m.title]), [
      ['kestrum-page', 'page', '下载此页面'], ['kestrum-link', 'link', '下载此链接'],
      ['kestrum-selection', 'selection', '下载选中部分的链接']]);
    const tab = { id: 7, url: 'https://example.org/page', title: 'Page' };
    await s.listeners.menu({ menuItemId: 'kestrum-page' }, tab);
    await s.listeners.menu({ menuItemId: 'kestrum-link', linkUrl: 'https://example.org/l', linkText: 'L' }, tab);
    s.selection = [{ url: 'https://example.org/1', title: 'one' }, { url: 'javascript:x' }];
    await s.listeners.menu({ menuItemId: 'kestrum-selection', frameId: 3 }, tab);
    await s.listeners.action(tab);
    assert.deepStrictEqual(JSON.parse(JSON.stringify(s.scripted.map((d) => d.target))),
      [{ tabId: 7 }, { tabId: 7, frameIds: [3] }, { tabId: 7 }]);
    // The page (by menu and by button) as shown, over a port; link and selection as addresses.
    assert.deepStrictEqual(JSON.parse(JSON.stringify(s.sent)), [
      { host: capture.HOST, message: { type: 'link', url: 'https://example.org/l', title: 'L' } },
      { host: capture.HOST, message: { type: 'links', links: [{ url: 'https://example.org/1', title: 'one' }] } },
    ]);
    assert.deepStrictEqual(s.port.map((p) => [p.host, p.message.type]), [
      [capture.HOST, 'snapshot-begin'], [capture.HOST, 'snapshot-part'], [capture.HOST, 'snapshot-end'],
      [capture.HOST, 'snapshot-begin'], [capture.HOST, 'snapshot-part'], [capture.HOST, 'snapshot-end']]);
    assert.strictEqual(s.disconnected, 2);
    assert.deepStrictEqual(s.badge, ['', '', '', '']);
  });

  test(`${flavour}: failures are shown on the button, nothing is sent for other schemes`, async () => {
    const refused = loadExtension(flavour, { ok: false, error: 'only http and https addresses are taken' });
    await refused.listeners.menu({ menuItemId: 'kestrum-link', linkUrl: 'https://example.org/' }, { id: 1 });
    assert.deepStrictEqual(refused.badge, ['!']);
    assert.match(refused.title[0], /only http and https/);

    // A page no extension may script (the browser's store) is handed over by its address.
    const noHost = loadExtension(flavour, new Error('Specified native messaging host not found.'),
      { snapshot: new Error('The extensions gallery cannot be scripted.') });
    await noHost.listeners.menu({ menuItemId: 'kestrum-page' }, { id: 1, url: 'https://example.org/' });
    assert.deepStrictEqual(noHost.sent.map((m) => m.message.type), ['link']);
    assert.match(noHost.title[0], /native messaging host not found/);

    const local = loadExtension(flavour, { ok: true });
    await local.listeners.menu({ menuItemId: 'kestrum-link', linkUrl: 'file:///etc/passwd' }, { id: 1 });
    local.selection = [{ url: 'data:text/html,x' }];
    await local.listeners.menu({ menuItemId: 'kestrum-selection' }, { id: 1 });
    assert.strictEqual(local.sent.length, 0);
    assert.deepStrictEqual(local.badge, ['!', '!']);
  });
}

test('what a snapshot names: pictures, style sheets and fonts, nothing else', () => {
  const base = 'https://site.example/dir/page.htm';
  const html = '<html><head><meta charset="utf-8"><base href="https://site.example/dir/page.htm">'
    + '<link rel="stylesheet" href="https://site.example/a.css?x=1&amp;y=2"><link rel="canonical" href="https://site.example/c">'
    + '<link rel="icon" href="/favicon.ico"><style>@import "print.css"; .h { background: url( \'img/bg.png\' ) }'
    + ' @font-face { src: url(data:font/woff2;base64,AAAA), url(https://fonts.example/f.woff2) }</style></head>'
    + '<body background="https://site.example/tile.gif"><a href="https://site.example/next">next</a>'
    + '<img src="https://site.example/p.jpg#frag" srcset="https://site.example/p2.jpg 2x, https://site.example/p3.jpg 3x">'
    + '<img src="data:image/png;base64,iVBOR"><img src="javascript:alert(1)"><img src="file:///etc/passwd">'
    + '<div style="background-image: url(&quot;https://site.example/q.png&quot;)"></div>'
    + '<img src="https://site.example/&#99999999;.png" alt="&#x110000;">'
    + '<picture><source srcset="https://site.example/s.webp"></picture>'
    + '<video poster="https://site.example/v.jpg"><source src="https://site.example/film.mp4"></video>'
    + '</body></html>';
  assert.deepStrictEqual(capture.snapshotAddresses(html, base).sort(), [
    'https://fonts.example/f.woff2', 'https://site.example/a.css?x=1&y=2', 'https://site.example/dir/img/bg.png',
    'https://site.example/dir/print.css', 'https://site.example/favicon.ico', 'https://site.example/p.jpg',
    'https://site.example/p2.jpg', 'https://site.example/p3.jpg', 'https://site.example/q.png', 'https://site.example/s.webp',
    'https://site.example/tile.gif', 'https://site.example/v.jpg', 'https://site.example/%EF%BF%BD.png'].sort());
  assert.deepStrictEqual(capture.cssAddresses('@import url("b.css"); x { src: url(../f.woff) }', 'https://s.example/c/a.css'),
    ['https://s.example/c/b.css', 'https://s.example/f.woff']);
});

// The host's side of the port: joins the parts back, as it writes them into the spool.
function received(port) {
  const begin = port[0].message;
  const parts = new Map();
  for (const { message } of port.slice(1, -1)) {
    const key = message.kind === 'page' ? 'page' : message.url;
    parts.set(key, Buffer.concat([parts.get(key) || Buffer.alloc(0), Buffer.from(message.data, 'base64')]));
  }
  return { begin, parts, end: port[port.length - 1].message };
}

for (const flavour of ['chromium', 'firefox']) {
  test(`${flavour}: "capture this page" sends the tab as shown, with what it names fetched in the tab`, async () => {
    const big = crypto.randomBytes(1500 * 1024);   // more than one message holds
    const site = 'https://paid.example/';
    const s = loadExtension(flavour, { ok: true }, {
      snapshot: {
        title: 'Paid article',
        html: `<html><head><link rel="stylesheet" href="${site}s.css"></head><body><p>只给订户</p>`
          + `<img src="${site}photo.jpg"><img src="https://cdn.example/no-cors.png"><img src="${site}gone.png">`
          + `<iframe src="${site}frame.htm"></iframe></body></html>`,
        frames: [{ url: `${site}frame.htm`, html: `<body><img src="${site}in-frame.png"></body>` },
          { url: 'javascript:1', html: 'x' }],
      },
      responses: {
        [`${site}s.css`]: { type: 'text/css', body: '@import "more.css"; body { background: url(bg.png) }' },
        [`${site}more.css`]: { type: 'text/css; charset=utf-8', body: '@font-face { src: url("font.woff2") }' },
        [`${site}bg.png`]: { body: 'BG' }, [`${site}font.woff2`]: { body: 'FONT' },
        [`${site}photo.jpg`]: { body: big }, [`${site}in-frame.png`]: { body: 'IN-FRAME' },
        [`${site}gone.png`]: { status: 404, body: 'not found' },
      },
    });
    await s.listeners.menu({ menuItemId: 'kestrum-page' }, { id: 5, url: `${site}article`, title: ' Paid ' });
    assert.deepStrictEqual(s.badge, ['']);
    assert.strictEqual(s.sent.length, 0);
    // Fetched in the tab with the user's session; what the tab could not get is left to Kestrum.
    assert.ok(s.fetched.length >= 8);
    assert.ok(s.fetched.every((f) => f.credentials === 'include'));
    const { begin, parts, end } = received(s.port);
    assert.deepStrictEqual(begin, { type: 'snapshot-begin', url: `${site}article`, title: 'Paid', charset: 'utf-8',
      parts: s.port.length - 2, size: [...parts.values()].reduce((n, b) => n + b.length, 0) });
    assert.deepStrictEqual(end, { type: 'snapshot-end' });
    assert.match(parts.get('page').toString('utf8'), /只给订户/);
    assert.deepStrictEqual([...parts.keys()].sort(), ['page', `${site}bg.png`, `${site}font.woff2`, `${site}frame.htm`,
      `${site}in-frame.png`, `${site}more.css`, `${site}photo.jpg`, `${site}s.css`].sort());
    assert.ok(parts.get(`${site}photo.jpg`).equals(big));
    assert.strictEqual(parts.get(`${site}frame.htm`).toString(), `<body><img src="${site}in-frame.png"></body>`);
    assert.ok(s.port.filter((p) => p.message.url === `${site}photo.jpg`).length >= 2);
    assert.ok(s.port.every((p) => p.bytes < 1024 * 1024), 'every message under 1 MiB');
  });

  test(`${flavour}: the tab answers in bounded batches, and leaves a resource too large to pass to Kestrum`, async () => {
    const site = 'https://batch.example/';
    const pictures = Array.from({ length: 7 }, (_, i) => `${site}${i}.png`);
    const s = loadExtension(flavour, { ok: true }, {
      snapshot: { title: 'T', html: pictures.map((p) => `<img src="${p}">`).join('') + `<img src="${site}huge.png">`, frames: [] },
      responses: Object.fromEntries([...pictures.map((p) => [p, { body: 'PNG' }]), [`${site}huge.png`, { body: 'x'.repeat(50) }]]),
      limits: { batch: 5, resource: 40 },
    });
    await s.listeners.action({ id: 3, url: `${site}page` });
    assert.deepStrictEqual(s.badge, ['']);
    const { parts } = received(s.port);
    assert.deepStrictEqual([...parts.keys()].sort(), ['page', ...pictures].sort());
    // Each picture fetched once, though most answers came back before their batch was done.
    assert.deepStrictEqual(s.fetched.map((f) => f.url).sort(), [...pictures, `${site}huge.png`].sort());
    assert.ok(s.scripted.filter((d) => d.func).length >= 4);
  });

  test(`${flavour}: a snapshot over the bound, or one the host refuses, says so on the button`, async () => {
    const site = 'https://big.example/';
    const huge = new ArrayBuffer(capture.MAX_SNAPSHOT_BYTES);   // with the page, over the bound
    const big = loadExtension(flavour, { ok: true }, {
      snapshot: { title: 'Big', html: `<img src="${site}huge.png">`, frames: [] },
      responses: { [`${site}huge.png`]: { body: huge } },
      limits: { batch: capture.TAB_LIMITS.batch, resource: 2 * capture.MAX_SNAPSHOT_BYTES },   // one resource, at once
    });
    await big.listeners.action({ id: 2, url: `${site}page` });
    assert.strictEqual(big.port.length, 0);
    assert.deepStrictEqual(big.badge, ['!']);
    assert.match(big.title[0], /256 MB/);

    const refused = loadExtension(flavour, { ok: true }, {
      snapshot: { title: 'T', html: '<p>x</p>', frames: [] },
      hostAnswer: (message) => (message.type === 'snapshot-part' ? { ok: false, error: 'the spool is full' } : { ok: true }),
    });
    await refused.listeners.action({ id: 2, url: `${site}page` });
    assert.deepStrictEqual(refused.port.map((p) => p.message.type), ['snapshot-begin', 'snapshot-part']);
    assert.strictEqual(refused.disconnected, 1);
    assert.deepStrictEqual(refused.badge, ['!']);
    assert.match(refused.title[0], /the spool is full/);
  });
}
