#!/usr/bin/env bash
# What hostile answers cost kestrum-cli: each case is one `kestrum-cli capture` into a fresh
# home against a loopback server of its own (python3, standard library only), run under
# /usr/bin/time -v with the shipped settings. Prints one row per case: exit status, wall time,
# peak resident memory, and the task log's verdict.
#
#   bench/capture/hostile_fetch.sh [--cli PATH] [--pictures N]
#
# Cases: a page without end at full speed (page cap), a picture without end (resource cap), a
# gzip stream of zeros without end (about 1 MB on the wire per GB inflated), a page naming N
# pictures (20,000 by default), of which every 2,000th answers 404.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli=""
pictures=20000
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --pictures) pictures=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
. "$here/find_cli.sh"
find_cli "$cli" "$repo"
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/server.py" <<'PY'
import http.server, socketserver, sys, zlib

PICTURES = int(sys.argv[1])
BLOCK = b"\0" * (1 << 20)
# A full flush makes every block stand alone, so one compressed megabyte of zeros can be sent
# again and again: a gzip stream that never ends.
_c = zlib.compressobj(9, zlib.DEFLATED, 31)
GZIP_HEAD = _c.compress(BLOCK) + _c.flush(zlib.Z_FULL_FLUSH)
_c2 = zlib.compressobj(9, zlib.DEFLATED, -15)
GZIP_BLOCK = _c2.compress(BLOCK) + _c2.flush(zlib.Z_FULL_FLUSH)

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def endless(self, kind, first, chunk):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        if first is not None:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            if first is not None:
                self.wfile.write(first)
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass
    def small(self, body, kind="text/html", status=200):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        p = self.path
        if p == "/endless.htm":
            self.endless("text/html", None, b"<p>" + b"x" * 65533)
        elif p == "/endless.gif":
            self.endless("image/gif", None, b"e" * 65536)
        elif p == "/bomb.gif":
            self.endless("application/octet-stream", GZIP_HEAD, GZIP_BLOCK)
        elif p == "/resources.htm":
            self.small(b'<img src="endless.gif"><img src="bomb.gif">')
        elif p == "/many.htm":
            self.small(b"".join(b'<img src="p/%d.gif">' % i for i in range(PICTURES)))
        elif p.startswith("/p/"):
            n = int(p[3:].split(".")[0])
            if n % 2000 == 7:
                self.small(b"gone", "text/plain", 404)
            else:
                self.small(b"GIF89a%d" % n, "image/gif")
        else:
            self.small(b"not found", "text/plain", 404)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128

server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY

python3 "$work/server.py" "$pictures" > "$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
base="http://127.0.0.1:$port"

printf '%-28s %6s %9s %12s  %s\n' case exit "wall s" "peak RSS MB" "stderr (first line)"
run_case() {
    local name=$1 url=$2 home="$work/home-$1"
    mkdir -p "$home"
    set +e
    /usr/bin/time -v -o "$work/$name.time" "$cli" --home "$home" capture "$url" > "$work/$name.out" 2> "$work/$name.err"
    local status=$?
    set -e
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$name.time" | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/$name.time")
    printf '%-28s %6s %9s %12s  %s\n' "$name" "$status" "$wall" "$rss" "$(head -1 "$work/$name.err")"
}
run_case endless-page "$base/endless.htm"
run_case endless-picture-and-bomb "$base/resources.htm"
run_case "pictures-$pictures" "$base/many.htm"
