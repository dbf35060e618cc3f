#!/usr/bin/env bash
# Whole-program capture benchmark: every HTML page of Debian's python3.11-doc, served from
# loopback by a private nginx, captured one after the other by kestrum-cli, by `wget -p -k` and
# by httrack over the same address list, each under /usr/bin/time -v. Prints one table, then a
# 1,000-page kestrum-cli run for the peak-memory figure. See README.md beside this file.
#
#   bench/capture/capture_vs_wget.sh [--cli PATH] [--task-amount N] [--tasks-interval MS]
#                                    [--no-httrack] [--no-defaults] [--keep] [--pages N]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli=""
task_amount=16          # wget and httrack are not held back either; see the README
tasks_interval=1        # milliseconds between task starts; the shipped default is 200
run_defaults=1
run_httrack=1
keep=0
run_limit=900           # seconds any one tool may take
docroot=/usr/share/doc/python3.11/html
memory_pages=1000
page_limit=0            # 0: every page

while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --task-amount) task_amount=$2; shift 2 ;;
    --tasks-interval) tasks_interval=$2; shift 2 ;;
    --no-httrack) run_httrack=0; shift ;;
    --no-defaults) run_defaults=0; shift ;;
    --keep) keep=1; shift ;;
    --pages) page_limit=$2; memory_pages=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

if [ -z "$cli" ]; then
    for candidate in "$repo/build-release/bin/kestrum-cli" "$repo/build-capbench-rel/bin/kestrum-cli" \
                     "$repo/build/bin/kestrum-cli"; do
        if [ -x "$candidate" ]; then cli=$candidate; break; fi
    done
fi
if [ -z "$cli" ] || [ ! -x "$cli" ]; then
    echo "kestrum-cli not found: build it (Release) and pass --cli PATH" >&2
    exit 1
fi
cli=$(realpath "$cli")
case "$task_amount$tasks_interval$page_limit" in *[!0-9]*) echo "--task-amount, --tasks-interval and --pages take numbers" >&2; exit 2 ;; esac

# --- what the run needs ----------------------------------------------------------------------
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
missing=()
[ -d "$docroot" ] || missing+=(python3.11-doc)
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
command -v wget >/dev/null 2>&1 || missing+=(wget)
command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
[ -x /usr/bin/time ] || missing+=(time)
if [ "$run_httrack" -eq 1 ] && ! command -v httrack >/dev/null 2>&1; then missing+=(httrack); fi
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

mkdir -p "$work/nginx/tmp"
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
if ! timeout 10 wget -q --no-proxy -O /dev/null "$base/index.html"; then
    echo "the server at $base does not answer" >&2; exit 1
fi

# --- the address list --------------------------------------------------------------------------
(cd "$docroot" && find . -type f -name '*.html' | sed 's|^\./||' | LC_ALL=C sort) >"$work/pages.txt"
if [ "$page_limit" -gt 0 ]; then
    head -n "$page_limit" "$work/pages.txt" >"$work/pages.cut" && mv "$work/pages.cut" "$work/pages.txt"
fi
pages=$(wc -l <"$work/pages.txt")
sed "s|^|$base/|" "$work/pages.txt" >"$work/list.txt"
# The memory run wants more pages than the package has: the same pages again under a query,
# which the server ignores but which makes them other addresses.
awk -v n="$memory_pages" '{ url[NR] = $0 }
    END { for (i = 0; i < n; i++) print url[i % NR + 1] (i < NR ? "" : "?again=" int(i / NR)) }' \
    "$work/list.txt" >"$work/list-1000.txt"
echo "$pages HTML pages under $docroot, served at $base" >&2

# --- one measured run --------------------------------------------------------------------------
log_mark=0
requests_since_mark() {   # total and requisite (not a listed page) requests since the last mark
    local total req
    total=$(tail -n +"$((log_mark + 1))" "$work/nginx/access.log" | wc -l)
    req=$(tail -n +"$((log_mark + 1))" "$work/nginx/access.log" | awk -v pages="$work/pages.txt" '
        BEGIN { while ((getline p < pages) > 0) page["/" p] = 1 }
        !($2 in page) { n++ } END { print n + 0 }')
    echo "$total $req"
}
mark_log() { log_mark=$(wc -l <"$work/nginx/access.log"); }

# time -v's fields: wall as h:mm:ss or m:ss.ss; we print seconds.
field() { { grep -F "$2: " "$1" 2>/dev/null || true; } | head -n 1 | sed 's/.*: //'; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'; }
run_measured() {   # name, folder, command...
    local name=$1 dir=$2; shift 2
    mkdir -p "$dir"
    mark_log
    echo "running $name ..." >&2
    local rc=0
    (cd "$dir" && timeout --kill-after=10 "$run_limit" /usr/bin/time -v -o "$work/$name.time" "$@") \
        >"$work/$name.out" 2>"$work/$name.err" || rc=$?
    sleep 0.2   # the server writes its last log lines
    read -r total_requests requisite_requests < <(requests_since_mark)
    wall=$(field "$work/$name.time" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | seconds)
    cpu=$(awk -v u="$(field "$work/$name.time" 'User time (seconds)')" \
              -v s="$(field "$work/$name.time" 'System time (seconds)')" 'BEGIN { printf "%.2f", u + s }')
    rss_kb=$(field "$work/$name.time" 'Maximum resident set size (kbytes)')
    exit_code=$rc
}

rows=()
add_row() { rows+=("$(printf '%-11s %9s %7s %9s %9s %8s %9s %s' "$@")"); }
header=$(printf '%-11s %9s %7s %9s %9s %8s %9s %s' tool pages 'wall s' 'cpu s' 'peak MB' requests 'req. reqs' 'requisites stored')
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

run_kestrum() {   # name, list, TaskAmount, TasksInterval
    local name=$1 list=$2 home="$work/$1-home"
    mkdir -p "$home"
    printf '[Download]\nTaskAmount=%s\nTasksInterval=%s\n' "$3" "$4" >"$home/Kestrum.ini"
    run_measured "$name" "$home" "$cli" --home "$home" capture --title bench --list "$list"
    local cabinet="$home/data/default.cbt"
    local docs=0 res=0 dep=0 dep_distinct=0
    if [ -f "$cabinet" ]; then
        docs=$(sqlite3 "$cabinet" 'SELECT count(*) FROM TDoc')
        res=$(sqlite3 "$cabinet" 'SELECT count(*) FROM TRes')
        dep=$(sqlite3 "$cabinet" 'SELECT count(*) FROM TDep')
    fi
    add_row "$name" "$docs/$(wc -l <"$list")" "$wall" "$cpu" "$(mb "$rss_kb")" "$total_requests" \
        "$requisite_requests" "TRes $res, TDep $dep (exit $exit_code)"
}

run_kestrum kestrum "$work/list.txt" "$task_amount" "$tasks_interval"

# Listed pages found in a mirror folder, and the other files beside them (the requisites).
mirror_counts() {
    local dir=$1 present=0 other=0
    if [ -d "$dir" ]; then
        present=$(cd "$dir" && while read -r p; do [ -f "$p" ] && echo; done <"$work/pages.txt" | wc -l)
        other=$(( $(cd "$dir" && find . -type f ! -name '*.readme' | wc -l) - present ))
    fi
    echo "$present $other"
}

run_measured wget "$work/wget" wget --no-proxy -e robots=off -p -k -i "$work/list.txt" -o "$work/wget.log"
read -r got other < <(mirror_counts "$work/wget/127.0.0.1:$port")
add_row wget "$got/$pages" "$wall" "$cpu" "$(mb "$rss_kb")" "$total_requests" "$requisite_requests" \
    "$other files (exit $exit_code)"

if [ "$run_httrack" -eq 1 ]; then
    # Depth 1 with "near" files: the listed pages and what they embed, not the pages they link
    # to. httrack holds itself to a few connections a second unless told otherwise; on our own
    # loopback server that limit only measures its pacing, so it is lifted.
    run_measured httrack "$work/httrack" httrack --list "$work/list.txt" -O "$work/httrack" \
        -r1 -n -%e0 -a -s0 -c8 --disable-security-limits -%c100 -%N0 -T30 -R1 -I0 -q -%v0 \
        -F httrack-bench '-file://*'
    read -r got other < <(mirror_counts "$work/httrack/127.0.0.1_$port")
    add_row httrack "$got/$pages" "$wall" "$cpu" "$(mb "$rss_kb")" "$total_requests" "$requisite_requests" \
        "$other files (exit $exit_code)"
fi

run_kestrum kestrum-1k "$work/list-1000.txt" "$task_amount" "$tasks_interval"
# The shipped settings: four downloads at a time, one task started every 200 ms.
[ "$run_defaults" -eq 0 ] || run_kestrum kestrum-def "$work/list.txt" 4 200

echo
echo "Capture of $pages python3.11-doc pages from $base"
echo "kestrum, kestrum-1k: TaskAmount=$task_amount, TasksInterval=$tasks_interval ms; kestrum-def: the shipped 4 and 200 ms"
echo "requests: served by nginx during the run; req. reqs: those that were not a listed page"
echo "$header"
printf '%s\n' "${rows[@]}"
