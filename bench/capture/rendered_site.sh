#!/usr/bin/env bash
# Capture as shown against capture as sent: a loopback site of scripted pages of our own
# (bench/capture/scripted-site: pictures from data-src, text shown by script, a page built from
# fetched JSON, shadow roots, a canvas, a web font, lazy pictures below the first screen, a frame
# filled by its script, a plain page), each captured by kestrum-cli both ways. The live page is
# photographed in headless Chromium with its scripts on; each stored copy is written out with
# `kestrum-cli render` and photographed with scripts off and the server stopped (offline), and
# the share of differing pixels is printed. With --pydoc N the first N pages of Debian's
# python3.11-doc (0: every page) are captured both ways as well, timed, with the renderer's peak
# memory (proportional set size of its process group, sampled), and --fidelity M of them (or
# `all`, or `sf`: those single-file-cli wrote) compared: the page as served, its copy as shown, its copy as sent and, with
# --single-file, the copy single-file-cli made of it (single_file_run.sh, timed on the same
# pages), photographed in one headless Chromium (shots.mjs). --only-pydoc leaves the scripted
# site out. --single-file-dir DIR compares copies single_file_run.sh made earlier of the same
# pages (on a slow machine the tool takes an hour for python3.11-doc) without running it again.
# N past the package's 530 pages repeats them under `?again=K` (the server ignores the query), for
# the renderer's memory over a long run. KESTRUM_RENDER_PAGES_AT_ONCE sets how many pages the
# renderer takes side by side.
#
#   bench/capture/rendered_site.sh [--cli PATH] [--pydoc N] [--fidelity M|all] [--single-file]
#                                  [--single-file-dir DIR] [--only-pydoc] [--keep]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli=""
pydoc=-1
fidelity=0
keep=0
single_file=0
sf_dir=""
only_pydoc=0
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --pydoc) pydoc=$2; shift 2 ;;
    --fidelity) fidelity=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --single-file) single_file=1; shift ;;
    --single-file-dir) single_file=2; sf_dir=$(realpath "$2"); shift 2 ;;
    --only-pydoc) only_pydoc=1; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
. "$here/find_cli.sh"
find_cli "$cli" "$repo"
cli=$(realpath "$cli")
[ -x "$(dirname "$cli")/kestrum-render" ] || { echo "kestrum-render is not beside $cli" >&2; exit 1; }

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v compare >/dev/null 2>&1 || missing+=(imagemagick)
command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
[ -x /usr/bin/time ] || missing+=(time)
if [ "$pydoc" -ge 0 ]; then dpkg -s python3.11-doc >/dev/null 2>&1 || missing+=(python3.11-doc); fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive timeout 900 \
        apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >&2
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

work=$(mktemp -d /tmp/kestrum-rendered.XXXXXX)
server_pid=""
stop_server() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    server_pid=""
}
cleanup() {
    stop_server
    if [ "$keep" -eq 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the site: pages from the source tree, pictures and a font made here ----------------------
site=$work/site
cp -r "$here/scripted-site" "$site"
mkdir -p "$site/pic" "$site/font"
python3 - "$site/pic" <<'EOF'
import struct, sys, zlib
def png(path, rgb, w=300, h=120):
    raw = b''.join(b'\0' + bytes(rgb) * w for _ in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
for name, rgb in (('red', (200, 40, 40)), ('green', (40, 160, 60)), ('blue', (40, 80, 200))):
    png(sys.argv[1] + '/' + name + '.png', rgb)
EOF
font=$(find /usr/share/fonts -name '*.ttf' | sort | head -1)
[ -n "$font" ] && cp "$font" "$site/font/bench.ttf"
pages="article app shadow canvas font lazy iframe plain"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
serve() {   # folder
    port=$(free_port)
    (cd "$1" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
    server_pid=$!
    for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.1; done
}
shot() {   # address, png
    timeout 60 chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
        --user-data-dir="$work/chromium" --window-size=1200,900 --virtual-time-budget=3000 \
        --screenshot="$2" "$1" >/dev/null 2>&1 || true
}
# A stored copy as the pane shows it, scripts off: a copy beside it whose head forbids every
# script (headless Chromium takes no screenshot with its own switch for that). Prints its path.
scripts_off() {   # file
    python3 - "$1" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path, 'rb').read()
meta = b'<meta http-equiv="Content-Security-Policy" content="script-src \'none\'">'
m = re.search(rb'<head[^>]*>', text, re.I) or re.search(rb'<html[^>]*>', text, re.I)
text = text[:m.end()] + meta + text[m.end():] if m else meta + text
out = path + '.noscript.htm'
open(out, 'wb').write(text)
print(out)
PY
}
sf_name() { local path=${1#*://*/}; path=${path%%[?#]*}; echo "_${path//\//_}.html"; }
differs() {   # png png: share of differing pixels in percent, 100 when either is missing
    if [ -s "$1" ] && [ -s "$2" ]; then
        { compare -metric AE -fuzz 5% "$1" "$2" null: 2>&1 || true; } | awk '{ printf "%.2f", $1 * 100 / (1200 * 900) }'
    else
        echo 100
    fi
}
# The renderer's memory: the proportional set size of kestrum-render's process group (it and the
# browser engine's processes), sampled every half second while kestrum-cli runs.
watch_renderer() {   # pid of /usr/bin/time running kestrum-cli, output file
    local peak=0
    while kill -0 "$1" 2>/dev/null; do
        local total=0 leaders=""
        for c in $(pgrep -P "$1" 2>/dev/null); do leaders="$leaders $(pgrep -P "$c" -x kestrum-render 2>/dev/null || true)"; done
        for leader in $leaders; do
            for p in $(pgrep -g "$leader" 2>/dev/null); do
                local pss
                pss=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
                total=$((total + ${pss:-0}))
            done
        done
        [ "$total" -gt "$peak" ] && peak=$total
        sleep 0.5
    done
    echo "$peak" >"$2"
}
capture() {   # label, home, list, extra args...
    local label=$1 home=$2 list=$3; shift 3
    /usr/bin/time -v -o "$work/$label.time" "$cli" --home "$home" capture --folder 1 --list "$list" "$@" \
        >"$work/$label.out" 2>"$work/$label.err" &
    local pid=$!
    watch_renderer "$pid" "$work/$label.pss" &
    local watcher=$!
    wait "$pid" || true
    wait "$watcher" || true
    local wall cpu rss stored
    wall=$(awk -F': ' '/Elapsed/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/$label.time")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/$label.time")
    rss=$(awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }' "$work/$label.time")
    stored=$(grep -c . "$work/$label.out" || true)
    printf '%-28s %5s/%-5s %8s %8s %10s %12s\n' "$label" "$stored" "$(grep -c . "$list")" "$wall" "$cpu" "$rss" \
        "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/$label.pss")"
}
header=$(printf '%-28s %11s %8s %8s %10s %12s' run pages "wall s" "CPU s" "cli MB" "renderer MB")

# --- the scripted site ---------------------------------------------------------------------------
rows=()
site_rows=()
if [ "$only_pydoc" -eq 0 ]; then
serve "$site"
base="http://127.0.0.1:$port"
mkdir -p "$work/shots"
: >"$work/site.list"
for p in $pages; do
    echo "$base/$p.html" >>"$work/site.list"
    shot "$base/$p.html" "$work/shots/$p.live.png"
done
rows+=("$(capture "site, as shown" "$work/home-shown" "$work/site.list" --rendered)")
rows+=("$(capture "site, as sent" "$work/home-sent" "$work/site.list")")
stop_server   # the stored copies are opened offline

for way in shown sent; do
    cabinet="$work/home-$way/data/default.cbt"
    while IFS='|' read -r doc address; do
        name=$(basename "$address" .html)
        out="$work/render-$way/$doc"
        mkdir -p "$out"
        file=$("$cli" --home "$work/home-$way" render "$doc" "$out")
        shot "file://$(scripts_off "$file")" "$work/shots/$name.$way.png"
        echo "$name $way $(differs "$work/shots/$name.live.png" "$work/shots/$name.$way.png")" >>"$work/site.diff"
    done < <(sqlite3 "$cabinet" "SELECT FDocID, FFrom FROM TDoc ORDER BY FDocID")
done
for p in $pages; do
    site_rows+=("$(printf '%-10s as shown %7s %%   as sent %7s %%' "$p" \
        "$(awk -v p="$p" '$1 == p && $2 == "shown" { print $3 }' "$work/site.diff")" \
        "$(awk -v p="$p" '$1 == p && $2 == "sent" { print $3 }' "$work/site.diff")")")
done
fi

# --- python3.11-doc --------------------------------------------------------------------------------
pydoc_rows=()
if [ "$pydoc" -ge 0 ]; then
    root=/usr/share/doc/python3.11/html
    find -L "$root" -type f -exec cat {} + >/dev/null 2>&1 || true
    serve "$root"
    base="http://127.0.0.1:$port"
    (cd "$root" && find . -name '*.html' | sort | sed "s|^\.|$base|") >"$work/pydoc.all"
    if [ "$pydoc" -gt 0 ]; then
        : >"$work/pydoc.list"
        again=0
        while [ "$(wc -l <"$work/pydoc.list")" -lt "$pydoc" ]; do
            if [ "$again" -eq 0 ]; then cat "$work/pydoc.all"; else sed "s|\$|?again=$again|" "$work/pydoc.all"; fi >>"$work/pydoc.list"
            again=$((again + 1))
        done
        head -n "$pydoc" "$work/pydoc.list" >"$work/pydoc.head" && mv "$work/pydoc.head" "$work/pydoc.list"
    else
        cp "$work/pydoc.all" "$work/pydoc.list"
    fi
    rows+=("$(capture "python3.11-doc, as shown" "$work/pydoc-shown" "$work/pydoc.list" --rendered)")
    rows+=("$(capture "python3.11-doc, as sent" "$work/pydoc-sent" "$work/pydoc.list")")
    [ "$single_file" -ne 2 ] || ln -s "$sf_dir" "$work/pydoc-sf"
    if [ "$single_file" -eq 1 ]; then
        "$here/single_file_run.sh" --install
        /usr/bin/time -v -o "$work/single-file.time" "$here/single_file_run.sh" "$work/pydoc.list" "$work/pydoc-sf" 2 \
            >"$work/single-file.log" 2>&1 || true
        sf_stored=0
        while read -r u; do f="$work/pydoc-sf/$(sf_name "$u")"; [ -s "$f" ] && sf_stored=$((sf_stored + 1)); done <"$work/pydoc.list"
        rows+=("$(printf '%-28s %5s/%-5s %8s %8s %10s %12s' "python3.11-doc, single-file" "$sf_stored" "$(grep -c . "$work/pydoc.list")" \
            "$(awk -F': ' '/Elapsed/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/single-file.time")" \
            "$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/single-file.time")" \
            "$(awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }' "$work/single-file.time")" "-")")
    fi
    if [ "$fidelity" = all ] || [ "$fidelity" = sf ] || [ "$fidelity" -gt 0 ]; then
        "$here/single_file_run.sh" --install
        shown_db="$work/pydoc-shown/data/default.cbt"
        sent_db="$work/pydoc-sent/data/default.cbt"
        total=$(sqlite3 "$shown_db" 'SELECT count(*) FROM TDoc')
        if [ "$fidelity" = all ] || [ "$fidelity" = sf ]; then step=1; limit=$total; else step=$(( total / fidelity )); limit=$fidelity; fi
        [ "$step" -gt 0 ] || step=1
        : >"$work/pydoc.shots"
        : >"$work/pydoc.sample"
        n=0
        while IFS='|' read -r doc address; do
            # `sf`: the pages single-file-cli wrote, and only those
            [ "$fidelity" != sf ] || [ -s "$work/pydoc-sf/$(sf_name "$address")" ] || continue
            n=$((n + 1))
            out="$work/pydoc-render/$n"
            mkdir -p "$out"
            echo "$address	$out/original.png" >>"$work/pydoc.shots"
            file=$("$cli" --home "$work/pydoc-shown" render "$doc" "$out/shown")
            echo "file://$(scripts_off "$file")	$out/shown.png" >>"$work/pydoc.shots"
            sent_doc=$(sqlite3 "$sent_db" "SELECT FDocID FROM TDoc WHERE FFrom = '$(printf %s "$address" | sed "s/'/''/g")' LIMIT 1")
            if [ -n "$sent_doc" ]; then
                file=$("$cli" --home "$work/pydoc-sent" render "$sent_doc" "$out/sent")
                echo "file://$(scripts_off "$file")	$out/sent.png" >>"$work/pydoc.shots"
            fi
            sf="$work/pydoc-sf/$(sf_name "$address")"
            if [ -s "$sf" ]; then
                cp "$sf" "$out/single-file.htm"
                echo "file://$(scripts_off "$out/single-file.htm")	$out/single-file.png" >>"$work/pydoc.shots"
            fi
            echo "$n $address" >>"$work/pydoc.sample"
        done < <(sqlite3 "$shown_db" "SELECT FDocID, FFrom FROM TDoc WHERE (FDocID % $step) = 0 ORDER BY FDocID LIMIT $limit")
        node "$here/shots.mjs" "$work/pydoc.shots" 500 2>"$work/shots.err" || true
        stop_server   # taken; the counts below need no server
        for way in shown sent single-file; do
            ok=0 sampled=0 worst=0
            while read -r n address; do
                [ -e "$work/pydoc-render/$n/original.png" ] || continue
                [ "$way" != single-file ] || [ "$single_file" -ne 0 ] || continue
                sampled=$((sampled + 1))
                d=$(differs "$work/pydoc-render/$n/original.png" "$work/pydoc-render/$n/$way.png")
                echo "$way $d ${address#"$base"}" >>"$work/pydoc.diff"
                awk -v d="$d" 'BEGIN { exit !(d <= 2) }' && ok=$((ok + 1))
                worst=$(awk -v a="$worst" -v b="$d" 'BEGIN { print (b > a ? b : a) }')
            done <"$work/pydoc.sample"
            [ "$sampled" -eq 0 ] || pydoc_rows+=("$(printf '%-12s within 2 %%: %4s of %-4s (worst %s %%)' "$way" "$ok" "$sampled" "$worst")")
        done
    fi
    stop_server
fi

echo
echo "Capture as shown (kestrum-cli capture --rendered) and as sent; renderer MB: peak PSS of kestrum-render's processes"
echo "$header"
printf '%s\n' "${rows[@]}"
if [ ${#site_rows[@]} -gt 0 ]; then
    echo
    echo "Scripted site: pixels differing (beyond 5 %) from the live page, stored copy opened offline with scripts off"
    printf '%s\n' "${site_rows[@]}"
fi
if [ ${#pydoc_rows[@]} -gt 0 ]; then
    echo
    echo "python3.11-doc, stored copies (scripts off, offline) against the page as served (every figure: $work/pydoc.diff):"
    printf '%s\n' "${pydoc_rows[@]}"
fi
