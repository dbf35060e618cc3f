#!/usr/bin/env python3
"""Drives the Kestrum extension in headless Chromium: the extension loads with its fixed id, its
service worker reaches kestrum-native-host through a native-messaging manifest, and the host
hands the link to a stand-in for the running Kestrum on the instance socket. Then "capture this
page" on a page behind a cookie login of a loopback server: the host's spool entry holds the page
as the logged-in reader saw it (built by its script) and the picture only the session gets.

Usage: chromium_extension.py EXTENSION_DIR HOST_BINARY EXPECTED_ID
Exits 77 (skipped) when /usr/bin/chromium is not installed."""
import base64
import hashlib
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CHROMIUM = '/usr/bin/chromium'
HOST_NAME = 'io.github.kestrum.capture'


def socket_path(runtime_dir, home):
    # As InstanceChannel names it: a hash of the settings file path of the user folder.
    key = os.path.join(os.path.abspath(home), 'Kestrum.ini')
    digest = hashlib.sha256(key.encode('utf-8')).hexdigest()[:16]
    return os.path.join(runtime_dir, f'kestrum-{digest}.sock')


def stand_in_kestrum(path, received):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)
    server.settimeout(60)

    def serve():
        try:
            while True:
                conn, _ = server.accept()
                with conn:
                    line = conn.makefile('rb').readline()
                    received.append(json.loads(line))
                    conn.sendall(b'ok\n')
        except OSError:
            pass
    threading.Thread(target=serve, daemon=True).start()
    return server


PHOTO = b'\x89PNG for subscribers only'


class PaidSite(http.server.BaseHTTPRequestHandler):
    """/login sets the session cookie; /article and /photo.png are only for the session, and
    the article's text is put in by its script."""

    def log_message(self, *args):
        pass

    def _send(self, status, body, kind='text/html; charset=utf-8', headers=()):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        session = 'session=reader' in self.headers.get('Cookie', '')
        if self.path == '/login':
            self._send(302, b'', headers=[('Set-Cookie', 'session=reader; Path=/; HttpOnly'), ('Location', '/article')])
        elif self.path == '/article' and session:
            self._send(200, '<!DOCTYPE html><html><head><title>Paid</title></head><body><div id="text"></div>'
                       '<img src="/photo.png"><script>document.getElementById("text").textContent = '
                       '"只给订户的文章";</script></body></html>'.encode('utf-8'))
        elif self.path == '/photo.png' and session:
            self._send(200, PHOTO, 'image/png')
        else:
            self._send(200, b'<html><body><form>Please log in</form></body></html>')


def check_snapshot(tools, browser_tools, site, home, received):
    """The page as the reader saw it reaches the spool; None when it did, else what went wrong."""
    browser_tools.call('Target.createTarget', url=f'{site}/login')
    found = 'null'
    deadline = time.time() + 30
    while time.time() < deadline and found == 'null':
        time.sleep(0.5)
        found = tools.call('Runtime.evaluate', awaitPromise=True, expression=(
            "chrome.tabs.query({}).then((tabs) => JSON.stringify(tabs.find((t) => t.url && t.url.endsWith('/article')"
            " && t.status === 'complete') || null))"))['result']['result'].get('value', 'null')
    if found == 'null':
        return 'the article did not open'
    tools.call('Runtime.evaluate', awaitPromise=True, expression=f'capturePage({found})')
    title = tools.call('Runtime.evaluate', awaitPromise=True,
                       expression='chrome.action.getBadgeText({})')['result']['result'].get('value')
    snapshots = [m for m in received if m.get('type') == 'snapshot']
    if title != '' or len(snapshots) != 1:
        return f'badge {title!r}, Kestrum received {received}'
    entry = os.path.join(home, 'spool', snapshots[0]['entry'])
    with open(os.path.join(entry, 'manifest.json')) as f:
        manifest = json.load(f)
    parts = {}
    for part in manifest['parts']:
        with open(os.path.join(entry, part['file']), 'rb') as f:
            parts[part['url']] = f.read()
    page = parts.get(f'{site}/article', b'').decode('utf-8')
    if manifest['url'] != f'{site}/article' or '只给订户的文章' not in page or 'log in' in page or '<script' in page:
        return f'the stored page is not the one shown: {page[:300]}'
    if parts.get(f'{site}/photo.png') != PHOTO:
        return f'the picture is not the session\'s: {list(parts)}'
    return None


class DevTools:
    """The least of a WebSocket client that the DevTools protocol needs (text frames only)."""

    def __init__(self, url):
        rest = url.split('://', 1)[1]
        hostport, path = rest.split('/', 1)
        host, port = hostport.rsplit(':', 1)
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f'GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n'
                           f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n').encode())
        response = b''
        while b'\r\n\r\n' not in response:
            response += self.sock.recv(4096)
        if b' 101 ' not in response.split(b'\r\n', 1)[0]:
            raise RuntimeError(response.decode(errors='replace'))
        self.buffer = response.split(b'\r\n\r\n', 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError('DevTools closed the connection')
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _frame(self):
        b0, b1 = self._read(2)
        length = b1 & 0x7f
        if length == 126:
            length = struct.unpack('>H', self._read(2))[0]
        elif length == 127:
            length = struct.unpack('>Q', self._read(8))[0]
        return b0 & 0x0f, self._read(length)

    def call(self, method, **params):
        self.next_id += 1
        payload = json.dumps({'id': self.next_id, 'method': method, 'params': params}).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        else:
            header += bytes([0x80 | 126]) + struct.pack('>H', len(payload))
        self.sock.sendall(header + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(payload)))
        while True:
            opcode, data = self._frame()
            if opcode == 1:
                message = json.loads(data)
                if message.get('id') == self.next_id:
                    return message


def main():
    if not os.access(CHROMIUM, os.X_OK):
        print('skipped: no', CHROMIUM)
        return 77
    extension, host, expected_id = sys.argv[1:4]
    # Chromium's helper processes may still write into the profile after the browser has
    # exited; what they leave in the temporary folder must not fail a passed test.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as tmp:
        profile = os.path.join(tmp, 'profile')
        home = os.path.join(tmp, 'home')
        os.makedirs(os.path.join(profile, 'NativeMessagingHosts'))
        os.makedirs(home)
        os.chmod(tmp, 0o700)
        # The host runs with the browser's environment: the same user folder as the stand-in.
        wrapper = os.path.join(tmp, 'host.sh')
        with open(wrapper, 'w') as f:
            f.write(f'#!/bin/sh\nexport KESTRUM_HOME="{home}" XDG_RUNTIME_DIR="{tmp}"\nexec "{host}" "$@"\n')
        os.chmod(wrapper, 0o755)
        with open(os.path.join(profile, 'NativeMessagingHosts', HOST_NAME + '.json'), 'w') as f:
            json.dump({'name': HOST_NAME, 'description': 'test', 'path': wrapper, 'type': 'stdio',
                       'allowed_origins': [f'chrome-extension://{expected_id}/']}, f)
        received = []
        server = stand_in_kestrum(socket_path(tmp, home), received)
        # "Capture this page" runs on the user's click, which grants the extension the tab
        # (activeTab). No click comes here, so the copy under test may enter the loopback site.
        loaded = os.path.join(tmp, 'extension')
        shutil.copytree(extension, loaded)
        with open(os.path.join(loaded, 'manifest.json')) as f:
            rules = json.load(f)
        rules['host_permissions'] = ['http://127.0.0.1/*']
        with open(os.path.join(loaded, 'manifest.json'), 'w') as f:
            json.dump(rules, f)
        site_server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), PaidSite)
        threading.Thread(target=site_server.serve_forever, daemon=True).start()
        site = f'http://127.0.0.1:{site_server.server_address[1]}'
        browser = subprocess.Popen([CHROMIUM, '--headless=new', '--no-sandbox', '--disable-gpu',
                                    '--disable-features=DisableLoadExtensionCommandLineSwitch',
                                    f'--user-data-dir={profile}', f'--load-extension={loaded}',
                                    '--remote-debugging-port=0', 'about:blank'],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            port_file = os.path.join(profile, 'DevToolsActivePort')
            deadline = time.time() + 60
            worker = None
            while time.time() < deadline and worker is None:
                time.sleep(0.5)
                if not os.path.exists(port_file):
                    continue
                port = open(port_file).read().split()[0]
                targets = json.load(urllib.request.urlopen(f'http://127.0.0.1:{port}/json/list'))
                worker = next((t for t in targets if t.get('type') == 'service_worker'
                               and t['url'].startswith('chrome-extension://')), None)
            if worker is None:
                print('FAIL: the extension\'s service worker did not start')
                return 1
            if not worker['url'].startswith(f'chrome-extension://{expected_id}/'):
                print('FAIL: extension id is', worker['url'])
                return 1
            tools = DevTools(worker['webSocketDebuggerUrl'])
            # The worker's target is listed before its scripts have run.
            ready = False
            while time.time() < deadline and not ready:
                probe = tools.call('Runtime.evaluate', expression=(
                    "typeof chrome !== 'undefined' && typeof KestrumCapture !== 'undefined'"))
                ready = probe.get('result', {}).get('result', {}).get('value') is True
                if not ready:
                    time.sleep(0.5)
            expression = ("chrome.runtime.sendNativeMessage(KestrumCapture.HOST, KestrumCapture.linkRequest("
                          "{linkUrl: 'https://example.org/from-chromium', linkText: 'From Chromium'}))"
                          ".then((r) => JSON.stringify(r))")
            answer = tools.call('Runtime.evaluate', expression=expression, awaitPromise=True)
            value = answer.get('result', {}).get('result', {}).get('value')
            if value is None or not json.loads(value).get('ok'):
                print('FAIL: host answered', answer)
                return 1
            refused = tools.call('Runtime.evaluate', awaitPromise=True, expression=(
                "chrome.runtime.sendNativeMessage(KestrumCapture.HOST, {type: 'link', url: 'file:///etc/passwd'})"
                ".then((r) => JSON.stringify(r))"))
            if json.loads(refused['result']['result']['value']).get('ok'):
                print('FAIL: a file address was taken')
                return 1
            if received != [{'type': 'link', 'url': 'https://example.org/from-chromium', 'title': 'From Chromium'}]:
                print('FAIL: Kestrum received', received)
                return 1
            version = json.load(urllib.request.urlopen(f'http://127.0.0.1:{port}/json/version'))
            failure = check_snapshot(tools, DevTools(version['webSocketDebuggerUrl']), site, home, received)
            if failure:
                print('FAIL:', failure)
                return 1
            print('ok')
            return 0
        finally:
            browser.terminate()
            browser.wait(30)
            server.close()
            site_server.shutdown()


if __name__ == '__main__':
    sys.exit(main())
