#!/usr/bin/env bash
# Web archive figures, whole program. The pages of Debian's python3.11-doc (all 530 of them) are
# served on loopback and captured by wget with their requisites into a WARC (`--generated N`
# instead: a generated site of N pages, each with a shared style sheet, two shared pictures and
# one of its own), and then
#   - imported from wget's mirror directory (import-dir: the folder import),
#   - imported from the WARC (import-warc),
#   - exported again as a WARC (export-warc), in MB/s of output,
# each with its wall time, documents per second and peak memory (GNU time).
#
#   bench/exchange/warc_bench.sh [--generated PAGES]   (KESTRUM_CLI names the kestrum-cli)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
generated=""
if [ "${1:-}" = "--generated" ]; then generated=${2:-530}; fi
cli=${KESTRUM_CLI:-$root/build-release/bin/kestrum-cli}
[ -x "$cli" ] || cli=$root/build-engine/bin/kestrum-cli
missing=()
command -v wget >/dev/null || missing+=(wget)
[ -x /usr/bin/time ] || missing+=(time)
[ -n "$generated" ] || dpkg -s python3.11-doc >/dev/null 2>&1 || missing+=(python3.11-doc)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=600 \
        --no-install-recommends "${missing[@]}" >&2
fi
work=$(mktemp -d)
server=""
# KEEP=1 leaves the site, the archives and the cabinet in place for a profiler.
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; [ -n "${KEEP:-}" ] && echo "kept: $work" || rm -rf "$work"' EXIT

if [ -n "$generated" ]; then
    site=$work/site
    mkdir -p "$site/img"
    printf 'body{font-family:serif;background:url(img/bg.png)}\n%.0s' $(seq 1 40) > "$site/style.css"
    head -c 20000 /dev/urandom > "$site/img/logo.png"
    head -c 3000 /dev/urandom > "$site/img/bg.png"
    para=$(printf 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. %.0s' $(seq 1 80))
    links=""
    for i in $(seq 1 "$generated"); do
        head -c 8000 /dev/urandom > "$site/img/p$i.png"
        printf '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Page %d</title><link rel="stylesheet" href="style.css"></head><body><img src="img/logo.png"><img src="img/p%d.png"><p>%s</p><a href="index.html">index</a></body></html>\n' \
            "$i" "$i" "$para" > "$site/page$i.html"
        links="$links<a href=\"page$i.html\">$i</a> "
    done
    printf '<html><head><title>Index</title></head><body>%s</body></html>\n' "$links" > "$site/index.html"
else
    site=/usr/share/doc/python3.11/html
fi
label=${generated:+a generated site}
label=${label:-python3.11-doc}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
for _ in $(seq 1 50); do wget -q --no-proxy -O /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
(cd "$site" && find . -name '*.html' | sort | sed "s|^\\.|http://127.0.0.1:$port|") > "$work/pages"
# Every page with what it needs to be shown (-p), nothing else.
(cd "$work" && wget -q --no-proxy -p -i "$work/pages" --warc-file="$work/site" -P "$work/mirror") || true
kill "$server"
server=""
echo "WARC: $(du -h "$work/site.warc.gz" | cut -f1) for $(wc -l < "$work/pages") pages of $label"

run() {   # NAME DOCS-FROM-JSON-KEY command...
    local name=$1; shift
    local start end peak=""
    start=$(date +%s.%N)
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f '%M' -o "$work/rss" "$@" > "$work/out.json" 2> "$work/$name.err"
        peak=$(awk '{printf "%.1f MB", $1/1024}' "$work/rss")
    else
        "$@" > "$work/out.json" 2> "$work/$name.err"
    fi
    end=$(date +%s.%N)
    python3 - "$name" "$start" "$end" "$work/out.json" "$peak" <<'PY'
import json, sys
name, start, end, out, peak = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
o = json.load(open(out))
s = end - start
docs = o.get("documents", 0)
extra = f"  {o['bytes'] / s / 1e6:8.1f} MB/s of output" if "bytes" in o else ""
print(f"{name:12s} {docs:6d} documents {s:7.2f} s {docs / s:8.0f} documents/s  peak {peak}{extra}")
PY
    # What the archive lacked, one "missing:" line a page and requisite, counted, not shown.
    local missing
    missing=$(grep -c '^missing:' "$work/$name.err" || true)
    [ "$missing" -gt 0 ] && echo "             $missing requisites not in the archive (e.g. $(grep -m1 '^missing:' "$work/$name.err" | sed 's/.*: //'))"
    return 0
}

home=$work/home
run import-dir "$cli" --home "$home" --json import-dir --folder 2 "$work/mirror"
run import-warc "$cli" --home "$home" --json import-warc --folder 2 "$work/site.warc.gz"
run export-warc "$cli" --home "$home" --json export-warc 2 "$work/out.warc.gz"
