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

// Loads the extension into a fresh global with a stand-in browser; REPLY is what the host answers.
function loadExtension(flavour, reply) {
  const messages = locale(manifest.default_locale);
  const state = { listeners: {}, menus: [], sent: [], badge: [], title: [], scripted: [], selection: [] };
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
        return [{ frameId: details.target.frameIds[0], result: state.selection }];
      },
    },
  };
  const context = vm.createContext({ console, URL, Set });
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
    const s = loadExtension(flavour, { ok: true, sent: 1 });
    assert.deepStrictEqual(s.menus.map((m) => [m.id, m.contexts[0], m.title]), [
      ['kestrum-page', 'page', '下载此页面'], ['kestrum-link', 'link', '下载此链接'],
      ['kestrum-selection', 'selection', '下载选中部分的链接']]);
    const tab = { id: 7, url: 'https://example.org/page', title: 'Page' };
    await s.listeners.menu({ menuItemId: 'kestrum-page' }, tab);
    await s.listeners.menu({ menuItemId: 'kestrum-link', linkUrl: 'https://example.org/l', linkText: 'L' }, tab);
    s.selection = [{ url: 'https://example.org/1', title: 'one' }, { url: 'javascript:x' }];
    await s.listeners.menu({ menuItemId: 'kestrum-selection', frameId: 3 }, tab);
    await s.listeners.action(tab);
    assert.deepStrictEqual(JSON.parse(JSON.stringify(s.scripted.map((d) => d.target))), [{ tabId: 7, frameIds: [3] }]);
    assert.deepStrictEqual(JSON.parse(JSON.stringify(s.sent)), [
      { host: capture.HOST, message: { type: 'link', url: 'https://example.org/page', title: 'Page' } },
      { host: capture.HOST, message: { type: 'link', url: 'https://example.org/l', title: 'L' } },
      { host: capture.HOST, message: { type: 'links', links: [{ url: 'https://example.org/1', title: 'one' }] } },
      { host: capture.HOST, message: { type: 'link', url: 'https://example.org/page', title: 'Page' } },
    ]);
    assert.deepStrictEqual(s.badge, ['', '', '', '']);
  });

  test(`${flavour}: failures are shown on the button, nothing is sent for other schemes`, async () => {
    const refused = loadExtension(flavour, { ok: false, error: 'only http and https addresses are taken' });
    await refused.listeners.menu({ menuItemId: 'kestrum-link', linkUrl: 'https://example.org/' }, { id: 1 });
    assert.deepStrictEqual(refused.badge, ['!']);
    assert.match(refused.title[0], /only http and https/);

    const noHost = loadExtension(flavour, new Error('Specified native messaging host not found.'));
    await noHost.listeners.menu({ menuItemId: 'kestrum-page' }, { id: 1, url: 'https://example.org/' });
    assert.match(noHost.title[0], /native messaging host not found/);

    const local = loadExtension(flavour, { ok: true });
    await local.listeners.menu({ menuItemId: 'kestrum-link', linkUrl: 'file:///etc/passwd' }, { id: 1 });
    local.selection = [{ url: 'data:text/html,x' }];
    await local.listeners.menu({ menuItemId: 'kestrum-selection' }, { id: 1 });
    assert.strictEqual(local.sent.length, 0);
    assert.deepStrictEqual(local.badge, ['!', '!']);
  });
}
