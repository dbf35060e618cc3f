// Photographs many pages in one headless Chromium over its DevTools protocol (a browser started
// per picture costs a second or more on a loaded machine). Reads lines "ADDRESS<TAB>PNG" from the
// file named first; each page is loaded in a 1200x900 viewport without scroll bars, given
// WAIT ms (second argument, default 500) after its load for its scripts, and its first screen
// written to PNG. Uses the `ws` package that single_file_run.sh installs beside single-file-cli.
//
//   node bench/capture/shots.mjs LIST [WAIT]
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '.single-file', 'package.json'));
const WebSocket = require('ws');
const [listFile, waitArg] = process.argv.slice(2);
const wait = Number(waitArg ?? 500);
const jobs = readFileSync(listFile, 'utf8').split('\n').filter(Boolean).map((l) => l.split('\t'));

const profile = mkdtempSync(join(tmpdir(), 'kestrum-shots-'));
const browser = spawn('chromium', ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
    '--no-first-run', '--remote-debugging-port=0', `--user-data-dir=${profile}`, 'about:blank'],
    { stdio: 'ignore' });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let port = null;
for (let i = 0; i < 600 && !port; i++) {
    const f = join(profile, 'DevToolsActivePort');
    if (existsSync(f)) {
        const lines = readFileSync(f, 'utf8').split('\n');
        if (lines.length >= 2 && lines[1]) port = lines;
    }
    if (!port) await sleep(100);
}
if (!port) { console.error('chromium did not start'); browser.kill('SIGKILL'); process.exit(1); }
const ws = new WebSocket(`ws://127.0.0.1:${port[0]}${port[1]}`, { perMessageDeflate: false, maxPayload: 1 << 30 });
await new Promise((r, j) => { ws.once('open', r); ws.once('error', j); });
let next = 1;
const pending = new Map();
const listeners = new Set();
ws.on('message', (data) => {
    const m = JSON.parse(data.toString());
    if (m.id && pending.has(m.id)) {
        const { resolve, reject } = pending.get(m.id);
        pending.delete(m.id);
        m.error ? reject(new Error(m.error.message)) : resolve(m.result);
    } else if (m.method) {
        for (const l of listeners) l(m);
    }
});
const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    ws.send(JSON.stringify({ id, method, params, sessionId }));
});
const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
await send('Page.enable', {}, sessionId);
await send('Emulation.setDeviceMetricsOverride', { width: 1200, height: 900, deviceScaleFactor: 1, mobile: false }, sessionId);
await send('Emulation.setScrollbarsHidden', { hidden: true }, sessionId).catch(() => {});
let failed = 0;
for (const [address, png] of jobs) {
    try {
        const loaded = new Promise((resolve) => {
            const l = (m) => { if (m.sessionId === sessionId && m.method === 'Page.loadEventFired') { listeners.delete(l); resolve(); } };
            listeners.add(l);
            setTimeout(() => { listeners.delete(l); resolve(); }, 30000);
        });
        await send('Page.navigate', { url: address }, sessionId);
        await loaded;
        await sleep(wait);
        const { data } = await send('Page.captureScreenshot', { format: 'png', clip: { x: 0, y: 0, width: 1200, height: 900, scale: 1 } }, sessionId);
        writeFileSync(png, Buffer.from(data, 'base64'));
    } catch (e) {
        failed++;
        console.error(`${address}: ${e.message}`);
    }
}
ws.close();
const exited = new Promise((r) => browser.once('exit', r));
browser.kill('SIGKILL');
await Promise.race([exited, sleep(5000)]);
try {
    rmSync(profile, { recursive: true, force: true });
} catch (e) {
    // a helper of the browser may still hold it for a moment; it is a temporary folder
}
process.exit(failed ? 1 : 0);
