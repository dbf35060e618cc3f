// The context-menu items and the toolbar button: each builds a request (capture.js) and hands it
// to Kestrum through the native host. "Capture this page" sends the tab as the user sees it, so
// a page behind the user's login is stored as they saw it, not as Kestrum would fetch it.
// Chromium runs this as a service worker, Firefox as an event page after capture.js.
'use strict';
if (typeof KestrumCapture === 'undefined' && typeof importScripts === 'function')
  importScripts('capture.js');

const ext = globalThis.browser ?? globalThis.chrome;

const MENU = [
  { id: 'kestrum-page', contexts: ['page'], message: 'capturePage' },
  { id: 'kestrum-link', contexts: ['link'], message: 'captureLink' },
  { id: 'kestrum-selection', contexts: ['selection'], message: 'captureSelection' },
];

// Success clears the mark; a failure shows "!" with the reason as the button's tool tip.
async function report(error, failedMessage = 'handOverFailed') {
  await ext.action.setBadgeText({ text: error ? '!' : '' });
  await ext.action.setTitle({
    title: error ? ext.i18n.getMessage(failedMessage, [error]) : ext.i18n.getMessage('capturePage'),
  });
}

async function handOver(request) {
  if (!request)
    return report(ext.i18n.getMessage('notWebAddress'));
  try {
    const reply = await ext.runtime.sendNativeMessage(KestrumCapture.HOST, request);
    return report(reply && reply.ok ? '' : (reply && reply.error) || 'no answer');
  } catch (e) {
    return report(String((e && e.message) || e));
  }
}

async function fetchInTab(tabId, addresses, budget) {
  const results = await ext.scripting.executeScript({
    target: { tabId },
    func: KestrumCapture.fetchInPage,
    args: [addresses, budget, KestrumCapture.TAB_LIMITS],
  });
  return results && results[0] ? results[0].result : null;
}

async function capturePage(tab) {
  const request = KestrumCapture.pageRequest(tab);
  if (!request)
    return report(ext.i18n.getMessage('notWebAddress'));
  let snapshot;
  try {
    const results = await ext.scripting.executeScript({ target: { tabId: tab.id }, files: ['snapshot.js'] });
    snapshot = JSON.parse(results[0].result);
  } catch (e) {
    // A page the browser lets no extension into (its store, a viewer): Kestrum fetches it itself.
    return handOver(request);
  }
  try {
    const page = await KestrumCapture.collectSnapshot(snapshot, request.url, request.title,
      (addresses, budget) => fetchInTab(tab.id, addresses, budget));
    const reply = await KestrumCapture.sendSnapshot((host) => ext.runtime.connectNative(host),
      KestrumCapture.snapshotMessages(page));
    return report(reply && reply.ok ? '' : (reply && reply.error) || 'no answer', 'snapshotFailed');
  } catch (e) {
    if (e instanceof KestrumCapture.SnapshotTooLarge)
      return report(ext.i18n.getMessage('snapshotTooLarge'), 'snapshotFailed');
    return report(String((e && e.message) || e), 'snapshotFailed');
  }
}

async function selectionLinks(info, tab) {
  const results = await ext.scripting.executeScript({
    target: { tabId: tab.id, frameIds: [info.frameId || 0] },
    func: KestrumCapture.linksInSelection,
  });
  return results && results[0] ? results[0].result : [];
}

ext.runtime.onInstalled.addListener(() => {
  ext.contextMenus.removeAll(() => {
    for (const item of MENU)
      ext.contextMenus.create({ id: item.id, title: ext.i18n.getMessage(item.message), contexts: item.contexts });
  });
});

ext.contextMenus.onClicked.addListener(async (info, tab) => {
  if (info.menuItemId === 'kestrum-page')
    return capturePage(tab);
  if (info.menuItemId === 'kestrum-link')
    return handOver(KestrumCapture.linkRequest(info));
  if (info.menuItemId === 'kestrum-selection') {
    try {
      return handOver(KestrumCapture.selectionRequest(await selectionLinks(info, tab)));
    } catch (e) {
      return report(String((e && e.message) || e));   // a page scripts may not enter
    }
  }
});

ext.action.onClicked.addListener((tab) => capturePage(tab));
