#!/usr/bin/env bash
# Saves every address of LIST with single-file-cli (a browser-based page saver from the npm
# registry, driving Debian's chromium) into OUT, one file a page named after its path
# (`/library/os.html` -> `_library_os.html.html`), two browsers at once (two cores). The tool is
# installed on first use into bench/capture/.single-file (never by the product). Pages it left
# unwritten or empty are tried again, up to twice, as a user would; the time of the whole run,
# retries included, is the tool's time.
#
#   bench/capture/single_file_run.sh LIST OUT [WORKERS]
#   bench/capture/single_file_run.sh --install     (only install it; shots.mjs uses its `ws`)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tool=$here/.single-file
if [ ! -f "$tool/node_modules/single-file-cli/single-file-node.js" ]; then
    command -v npm >/dev/null 2>&1 || { echo "npm is needed for single-file-cli" >&2; exit 1; }
    mkdir -p "$tool"
    (cd "$tool" && npm install --no-audit --no-fund --prefix . single-file-cli@2.0.83 >&2)
fi
[ "${1:-}" != "--install" ] || exit 0
list=$1 out=$2 workers=${3:-2}
chromium=$(command -v chromium)
mkdir -p "$out"
name() { local path=${1#*://*/}; path=${path%%[?#]*}; echo "_${path//\//_}.html"; }
save() {   # list
    node --import "$here/node20-closeevent.mjs" "$tool/node_modules/single-file-cli/single-file-node.js" \
        --urls-file "$1" --output-directory "$out" --browser-executable-path "$chromium" \
        --browser-args '["--no-sandbox","--disable-gpu"]' --max-parallel-workers "$workers" \
        --filename-template '{url-pathname-flat}.html' >/dev/null 2>&1 || true
}
save "$list"
for attempt in 1 2; do
    retry=$(mktemp)
    while read -r u; do
        [ -n "$u" ] || continue
        f="$out/$(name "$u")"
        # An empty file is removed first, so that the retry writes under the same name.
        [ -s "$f" ] || { rm -f "$f"; echo "$u" >>"$retry"; }
    done <"$list"
    if [ ! -s "$retry" ]; then rm -f "$retry"; break; fi
    echo "single-file: retry $attempt for $(wc -l <"$retry") pages" >&2
    save "$retry"
    rm -f "$retry"
done
