#!/usr/bin/env bash
# Screenshots of the main window in its three layouts, on a cabinet of real captured pages (the
# Python documentation, served from loopback and captured by kestrum-cli), under Xvfb.
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
out=$(realpath -m "${2:-$root/docs/screenshots}")
"$root/scripts/install-deps.sh"
need=()
[ -d /usr/share/doc/python3.11/html ] || need+=(python3.11-doc)
command -v xdotool >/dev/null || need+=(xdotool)
if [ ${#need[@]} -gt 0 ]; then
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${need[@]}"
fi
[ -x "$build/bin/kestrum" ] && [ -x "$build/bin/kestrum-cli" ] ||
    "$root/scripts/build.sh" "$(basename "$build")" -DKESTRUM_GUI=ON -- --target kestrum kestrum-cli kestrum-render

work=$(mktemp -d)
server_pid=""; xvfb_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export KESTRUM_HOME="$work/home" QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
cli="$build/bin/kestrum-cli"

# A cabinet of real pages: a folder of the tutorial, captured with their style sheets and pictures.
port=$((20000 + RANDOM % 20000))
python3 -m http.server "$port" --bind 127.0.0.1 --directory /usr/share/doc/python3.11/html >/dev/null 2>&1 &
server_pid=$!
sleep 1
"$cli" tree >/dev/null
folder=$("$cli" --json mkdir 2 "Python 教程" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
pages=(index tutorial/index tutorial/interpreter tutorial/introduction tutorial/controlflow tutorial/datastructures
       tutorial/modules tutorial/inputoutput tutorial/errors tutorial/classes tutorial/stdlib library/index)
for p in "${pages[@]}"; do
    title=$(python3 -c 'import html,re,sys; t=re.search(r"<title>(.*?)</title>", open(sys.argv[1], encoding="utf-8").read(), re.S); print(html.unescape(t.group(1)).strip() if t else sys.argv[2])' \
            "/usr/share/doc/python3.11/html/$p.html" "$p")
    "$cli" capture --folder "$folder" --title "$title" "http://127.0.0.1:$port/$p.html" >/dev/null
done
kill "$server_pid"; server_pid=""

display=:90
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
export DISPLAY=$display
mkdir -p "$out"
ini="$KESTRUM_HOME/Kestrum.ini"
for layout in 0 1 2; do
    # The window fills the screen; the folder of pages is the one shown.
    python3 - "$ini" "$layout" <<'PY'
import sys, re
path, layout = sys.argv[1], sys.argv[2]
try:
    text = open(path, encoding='utf-8').read()
except FileNotFoundError:
    text = ''
def put(text, section, key, value):
    m = re.search(r'^\[' + section + r'\]\n', text, re.M)
    if not m:
        return text + '\n[%s]\n%s=%s\n' % (section, key, value)
    body_start = m.end()
    nxt = re.search(r'^\[', text[body_start:], re.M)
    body_end = body_start + nxt.start() if nxt else len(text)
    body = text[body_start:body_end]
    line = re.compile(r'^' + key + r'=.*$', re.M)
    body = line.sub('%s=%s' % (key, value), body) if line.search(body) else '%s=%s\n' % (key, value) + body
    return text[:body_start] + body + text[body_end:]
for k, v in [('ViewLayout', layout), ('VisibleState', '0'), ('MainFormState', '0'), ('MainFormLeft', '0'),
             ('MainFormTop', '0'), ('MainFormWidth', '1280'), ('MainFormHeight', '800'), ('BrowWidth_0', '420'),
             ('BrowHeight_1', '300'), ('BrowWidth_2', '560'), ('TreeHeight_0', '260'), ('TreeWidth_1', '260'),
             ('TreeWidth_2', '200')]:
    text = put(text, 'MainUI', k, v)
text = put(text, 'System', 'UseSplash', '0')
text = put(text, 'lstDoc', 'ViewReport', '1')
open(path, 'w', encoding='utf-8').write(text)
PY
    "$build/bin/kestrum" >/dev/null 2>&1 &
    app=$!
    sleep 6
    wid=$(xdotool search --sync --onlyvisible --class kestrum | head -1)
    # The folder of pages sits in the tree's third row in every layout; Right then moves to its
    # list, and Down chooses a document.
    xdotool mousemove --sync 100 130 click 1
    sleep 1.5
    xdotool key --window "$wid" Right
    sleep 0.5
    xdotool key --window "$wid" Down Down
    sleep 6
    import -window root "$out/layout-$((layout + 1)).png"
    kill "$app"; wait "$app" 2>/dev/null || true
done

# The task window after two pages added in it, and a search result with its hits marked; both in
# layout one. Without a window manager every window opens at the top left, so the task window is
# photographed on its own.
python3 -m http.server "$port" --bind 127.0.0.1 --directory /usr/share/doc/python3.11/html >/dev/null 2>&1 &
server_pid=$!
sed -i 's/^ViewLayout=.*/ViewLayout=0/' "$ini"
"$build/bin/kestrum" >/dev/null 2>&1 &
app=$!
sleep 6
wid=$(xdotool search --sync --onlyvisible --class kestrum | head -1)
xdotool mousemove --sync 117 8 click 1          # 查看
sleep 1
xdotool mousemove --sync 165 210 click 1         # 显示任务窗口
sleep 2
tasks=$(xdotool search --sync --onlyvisible --name '下载任务' | head -1)
for p in tutorial/appetite tutorial/venv; do
    xdotool mousemove --sync 33 18 click 1     # 添加
    sleep 1.5
    xdotool key ctrl+a
    xdotool type --delay 20 "http://127.0.0.1:$port/$p.html"
    xdotool key Return
    sleep 8
done
xdotool mousemove --sync 342 18 click 1         # 所有任务
sleep 1
xdotool mousemove --sync 100 66 click 1         # the first task: its log and fetches below
sleep 2
import -window "$tasks" "$out/tasks.png"
xdotool windowunmap "$tasks"
sleep 1
xdotool mousemove --sync 71 336 click 1         # the search tab
sleep 1
xdotool mousemove --sync 9 417 click 1          # 查询文档内容
xdotool mousemove --sync 90 361 click 1
xdotool type --delay 60 "comprehension"
sleep 4
xdotool mousemove --sync 90 538 click 1         # the second result
sleep 12
xdotool mousemove --sync 700 400 click 1
xdotool key F3
sleep 2
import -window root "$out/search.png"
kill "$app"; wait "$app" 2>/dev/null || true
echo "screenshots in $out"
