#!/usr/bin/env bash
# Whole-program capture benchmark: every HTML page of two real sites shipped by Debian
# (python3.11-doc, and the Chinese debian-reference-zh-cn), served from loopback by a private
# nginx, captured by kestrum-cli with its own defaults, by `wget -p -k -E` and (when asked) by
# httrack over the same address list, each under /usr/bin/time -v. For each tool it prints the
# requisites fetched, the duplicate requests, and the requisites a browser would load that the
# stored copy lacks; then a 1,000-page kestrum-cli run for the peak-memory figure. See README.md.
#
# With --fidelity N it also screenshots N of the python3.11-doc pages (1200 x 900, headless
# Chromium) as served and as stored by each tool, opened offline, and counts those that differ in
# at most 2 % of their pixels. Chromium is installed for that only; never in CI.
#
#   bench/capture/capture_vs_wget.sh [--cli PATH] [--httrack] [--keep] [--pages N] [--site NAME]
#                                    [--fidelity N]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli=""
run_httrack=0
fidelity=0
keep=0
run_limit=900           # seconds any one tool may take
memory_pages=1000
page_limit=0            # 0: every page
sites="python3.11-doc debian-reference-zh-cn"

while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --httrack) run_httrack=1; shift ;;
    --fidelity) fidelity=$2; shift 2 ;;
    --site) sites=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --pages) page_limit=$2; memory_pages=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

. "$here/find_cli.sh"
find_cli "$cli" "$repo"
cli=$(realpath "$cli")
case "$page_limit$fidelity" in *[!0-9]*) echo "--pages and --fidelity take numbers" >&2; exit 2 ;; esac

# --- what the run needs ----------------------------------------------------------------------
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
for site in $sites; do dpkg -s "$site" >/dev/null 2>&1 || missing+=("$site"); done
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
command -v wget >/dev/null 2>&1 || missing+=(wget)
command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
[ -x /usr/bin/time ] || missing+=(time)
if [ "$run_httrack" -eq 1 ] && ! command -v httrack >/dev/null 2>&1; then missing+=(httrack); fi
if [ "$fidelity" -gt 0 ]; then
    command -v chromium >/dev/null 2>&1 || missing+=(chromium)
    command -v compare >/dev/null 2>&1 || missing+=(imagemagick)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive timeout 900 \
        apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >&2
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# --- a private server on loopback, gone when the script ends -----------------------------------
work=$(mktemp -d /tmp/kestrum-capbench.XXXXXX)
nginx_pid=""
cleanup() {
    if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
        kill -QUIT "$nginx_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$nginx_pid" 2>/dev/null; then kill -KILL "$nginx_pid" 2>/dev/null || true; fi
    fi
    if [ "$keep" -eq 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every site under one root, each in a folder named after its package.
docroot_of() {
    case "$1" in
    python3.11-doc) echo /usr/share/doc/python3.11/html ;;
    debian-reference-zh-cn) echo /usr/share/debian-reference ;;
    *) echo "unknown site: $1" >&2; return 1 ;;
    esac
}
mkdir -p "$work/nginx/tmp" "$work/www"
chmod 755 "$work" "$work/www"   # nginx's workers do not run as us
for site in $sites; do ln -s "$(docroot_of "$site")" "$work/www/$site"; done
# The sites' files are read once before any run, so that the first tool measured does not also
# pay for reading them from disk (after a reboot, or once the cache has let them go).
for site in $sites; do find -L "$(docroot_of "$site")" -type f -exec cat {} + >/dev/null 2>&1 || true; done
docroot=$work/www
start_nginx() {
    local port=$1
    cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 2;
daemon on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
    types {
        text/html html htm;
        text/css css;
        application/javascript js;
        application/json json;
        application/xml xml;
        image/svg+xml svg;
        image/png png;
        text/plain txt;
    }
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    log_format bench '\$request_method \$uri \$status \$body_bytes_sent';
    access_log $work/nginx/access.log bench;
    client_body_temp_path $work/nginx/tmp/body;
    proxy_temp_path $work/nginx/tmp/proxy;
    fastcgi_temp_path $work/nginx/tmp/fastcgi;
    uwsgi_temp_path $work/nginx/tmp/uwsgi;
    scgi_temp_path $work/nginx/tmp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $docroot;
    }
}
EOF
    "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" 2>/dev/null || return 1
    for _ in $(seq 50); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.1; done
    nginx_pid=$(cat "$work/nginx/nginx.pid" 2>/dev/null || true)
    [ -n "$nginx_pid" ]
}
port=""
for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    # A port that answers is taken; nginx refuses one it cannot bind, and then we try another.
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
    if start_nginx "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "nginx did not start; see $work/nginx/error.log" >&2; keep=1; exit 1; }
base="http://127.0.0.1:$port"
if ! timeout 10 wget -q --no-proxy -O /dev/null "$base/$(set -- $sites; echo "$1")/"; then
    echo "the server at $base does not answer" >&2; exit 1
fi

# --- one measured run --------------------------------------------------------------------------
log_mark=0
mark_log() { log_mark=$(wc -l <"$work/nginx/access.log"); }
# Requests since the last mark: total, distinct requisites (not a listed page), duplicates (a
# request for an address asked for before in the same run).
requests_since_mark() {   # pages file
    tail -n +"$((log_mark + 1))" "$work/nginx/access.log" | awk -v pages="$1" '
        BEGIN { while ((getline p < pages) > 0) page[p] = 1 }
        { total++; if (seen[$2]++) dup++; else if (!($2 in page)) req++ }
        END { print total + 0, req + 0, dup + 0 }'
}

# time -v's fields: wall as h:mm:ss or m:ss.ss; we print seconds.
field() { { grep -F "$2: " "$1" 2>/dev/null || true; } | head -n 1 | sed 's/.*: //'; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'; }
run_measured() {   # name, folder, pages file, command...
    local name=$1 dir=$2 pages_file=$3; shift 3
    mkdir -p "$dir"
    mark_log
    echo "running $name ..." >&2
    local rc=0
    (cd "$dir" && timeout --kill-after=10 "$run_limit" /usr/bin/time -v -o "$work/$name.time" "$@") \
        >"$work/$name.out" 2>"$work/$name.err" || rc=$?
    sleep 0.2   # the server writes its last log lines
    read -r total_requests requisites duplicates < <(requests_since_mark "$pages_file")
    wall=$(field "$work/$name.time" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | seconds)
    cpu=$(awk -v u="$(field "$work/$name.time" 'User time (seconds)')" \
              -v s="$(field "$work/$name.time" 'System time (seconds)')" 'BEGIN { printf "%.2f", u + s }')
    rss_kb=$(field "$work/$name.time" 'Maximum resident set size (kbytes)')
    exit_code=$rc
}
# Requisites a browser would load that the stored copy under DIR lacks.
missing_in() {
    python3 "$here/missing_requisites.py" "$1" "$base" >"$work/missing.$2.txt"
    head -n 1 "$work/missing.$2.txt"
}

rows=()
format='%-26s %9s %7s %7s %8s %8s %10s %5s %8s %s'
add_row() { rows+=("$(printf "$format" "$@")"); }
header=$(printf "$format" tool pages 'wall s' 'cpu s' 'peak MB' requests requisites dup. missing note)
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

run_kestrum() {   # name, list, pages file
    local name=$1 list=$2 home="$work/$1-home"
    mkdir -p "$home"
    run_measured "$name" "$home" "$3" "$cli" --home "$home" capture --folder 1 --list "$list"
    local cabinet="$home/data/default.cbt" docs=0 res=0 missing=-
    if [ -f "$cabinet" ]; then
        docs=$(sqlite3 "$cabinet" 'SELECT count(*) FROM TDoc')
        res=$(sqlite3 "$cabinet" 'SELECT count(*) FROM TRes')
        "$cli" --home "$home" export 1 "$work/$name-export" >/dev/null 2>&1 && missing=$(missing_in "$work/$name-export" "$name")
    fi
    add_row "$name" "$docs/$(wc -l <"$list")" "$wall" "$cpu" "$(mb "$rss_kb")" "$total_requests" \
        "$requisites" "$duplicates" "$missing" "TRes $res (exit $exit_code)"
}

# Listed pages found in a mirror folder.
mirror_pages() {   # dir, pages file
    local dir=$1
    [ -d "$dir" ] || { echo 0; return; }
    (cd "$dir" && while read -r p; do [ -f "${p#/}" ] && echo; done <"$2" | wc -l)
}

for site in $sites; do
    # --- the address list ----------------------------------------------------------------------
    root=$(docroot_of "$site")
    dpkg -L "$site" | grep '\.html$' | grep "^$root/" | sed "s|^$root|/$site|" | LC_ALL=C sort -u >"$work/$site.pages"
    if [ "$page_limit" -gt 0 ]; then
        head -n "$page_limit" "$work/$site.pages" >"$work/$site.cut" && mv "$work/$site.cut" "$work/$site.pages"
    fi
    pages=$(wc -l <"$work/$site.pages")
    sed "s|^|$base|" "$work/$site.pages" >"$work/$site.list"
    echo "$site: $pages HTML pages under $root, served at $base/$site/" >&2

    run_kestrum "kestrum $site" "$work/$site.list" "$work/$site.pages"

    run_measured "wget $site" "$work/wget-$site" "$work/$site.pages" \
        wget --no-proxy -e robots=off -p -k -E -i "$work/$site.list" -o "$work/wget-$site.log"
    add_row "wget $site" "$(mirror_pages "$work/wget-$site/127.0.0.1:$port" "$work/$site.pages")/$pages" "$wall" "$cpu" \
        "$(mb "$rss_kb")" "$total_requests" "$requisites" "$duplicates" \
        "$(missing_in "$work/wget-$site/127.0.0.1:$port" "wget-$site")" "(exit $exit_code)"

    if [ "$run_httrack" -eq 1 ]; then
        # Depth 1 with "near" files: the listed pages and what they embed. httrack's own pacing
        # is lifted: on our loopback server it would only measure its pauses.
        run_measured "httrack $site" "$work/httrack-$site" "$work/$site.pages" \
            httrack --list "$work/$site.list" -O "$work/httrack-$site" \
            -r1 -n -%e0 -a -s0 -c8 --disable-security-limits -%c100 -%N0 -T30 -R1 -I0 -q -%v0 \
            -F httrack-bench '-file://*'
        add_row "httrack $site" "$(mirror_pages "$work/httrack-$site/127.0.0.1_$port" "$work/$site.pages")/$pages" \
            "$wall" "$cpu" "$(mb "$rss_kb")" "$total_requests" "$requisites" "$duplicates" \
            "$(missing_in "$work/httrack-$site/127.0.0.1_$port" "httrack-$site")" "(exit $exit_code)"
    fi
done

# --- fidelity: the stored copy opened offline against the page as served ---------------------
shot() {   # address or file, png
    timeout 60 chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
        --user-data-dir="$work/chromium" --window-size=1200,900 --virtual-time-budget=3000 \
        --screenshot="$2" "$1" >/dev/null 2>&1 || true
}
differs() {   # png png: share of differing pixels in percent, 100 when either is missing
    if [ -s "$1" ] && [ -s "$2" ]; then
        # compare exits 1 when the pictures differ, which is what it is asked
        { compare -metric AE -fuzz 5% "$1" "$2" null: 2>&1 || true; } | awk '{ printf "%.2f", $1 * 100 / (1200 * 900) }'
    else
        echo 100
    fi
}
fidelity_rows=()
if [ "$fidelity" -gt 0 ] && [ -f "$work/kestrum python3.11-doc-home/data/default.cbt" ]; then
    cabinet="$work/kestrum python3.11-doc-home/data/default.cbt"
    total=$(sqlite3 "$cabinet" 'SELECT count(*) FROM TDoc')
    step=$(( total / fidelity )); [ "$step" -gt 0 ] || step=1
    mkdir -p "$work/fidelity"
    kestrum_ok=0 wget_ok=0 sampled=0
    while IFS='|' read -r doc address; do
        sampled=$((sampled + 1))
        out="$work/fidelity/$doc"
        mkdir -p "$out"
        stored=$("$cli" --home "$work/kestrum python3.11-doc-home" render "$doc" "$out/kestrum")
        shot "$address" "$out/original.png"
        shot "file://$stored" "$out/kestrum.png"
        shot "file://$work/wget-python3.11-doc/127.0.0.1:$port${address#"$base"}" "$out/wget.png"
        k=$(differs "$out/original.png" "$out/kestrum.png")
        w=$(differs "$out/original.png" "$out/wget.png")
        awk -v d="$k" 'BEGIN { exit !(d <= 2) }' && kestrum_ok=$((kestrum_ok + 1))
        awk -v d="$w" 'BEGIN { exit !(d <= 2) }' && wget_ok=$((wget_ok + 1))
        fidelity_rows+=("$(printf '%-60s kestrum %6s %%  wget %6s %%' "${address#"$base"}" "$k" "$w")")
    done < <(sqlite3 "$cabinet" "SELECT FDocID, FFrom FROM TDoc WHERE (FDocID % $step) = 0 ORDER BY FDocID LIMIT $fidelity")
fi

# The memory run wants more pages than a site has: the same pages again under a query, which the
# server ignores but which makes them other addresses.
first=$(set -- $sites; echo "$1")
awk -v n="$memory_pages" '{ url[NR] = $0 }
    END { for (i = 0; i < n; i++) print url[i % NR + 1] (i < NR ? "" : "?again=" int(i / NR)) }' \
    "$work/$first.list" >"$work/list-1000.txt"
run_kestrum "kestrum $memory_pages pages" "$work/list-1000.txt" "$work/$first.pages"

echo
echo "Capture from $base (kestrum-cli with its defaults; wget -p -k -E)"
echo "requests: served during the run; requisites: distinct addresses that were not a listed page;"
echo "dup.: requests for an address already asked for in the run; missing: requisites a browser"
echo "would load that the stored copy lacks (see missing.*.txt with --keep)"
echo "$header"
printf '%s\n' "${rows[@]}"
if [ ${#fidelity_rows[@]} -gt 0 ]; then
    echo
    echo "Fidelity (python3.11-doc, 1200 x 900 in headless Chromium, pixels differing beyond 5 %):"
    printf '%s\n' "${fidelity_rows[@]}"
    echo "within 2 %: kestrum $kestrum_ok of $sampled, wget $wget_ok of $sampled"
fi
