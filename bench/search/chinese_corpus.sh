#!/usr/bin/env bash
# The Chinese text bench_search_cjk builds its pages from: the Simplified and Traditional Chinese
# manual pages of Debian's manpages-zh, their markup stripped, one line of text a line, only the
# lines that hold Chinese. Fetched with apt-get download (nothing is installed) into DIR.
# Usage: bench/search/chinese_corpus.sh [DIR]   (default /tmp/kestrum-bench-cjk)
set -euo pipefail
dir=${1:-/tmp/kestrum-bench-cjk}
mkdir -p "$dir/deb"
cd "$dir/deb"
if ! ls manpages-zh_*.deb >/dev/null 2>&1; then
    apt-get download manpages-zh
fi
rm -rf extracted
dpkg-deb -x manpages-zh_*.deb extracted
# Roff: comment lines and requests without text go, font escapes and the macro names before
# a text go, and what is left is kept if it holds a Han character.
find extracted/usr/share/man -name '*.gz' -print0 | sort -z | xargs -0 zcat \
    | sed -e '/^\.\\"/d' -e 's/^\.[A-Za-z]\{1,3\} *//' -e 's/\\f[BIRP]//g' -e 's/\\(..//g' -e 's/\\[-e&]//g' \
    | iconv -c -f utf-8 -t utf-8 | grep -P '\p{Han}' > "$dir/corpus.txt"
printf '%s: %s lines, %s bytes\n' "$dir/corpus.txt" "$(wc -l < "$dir/corpus.txt")" "$(wc -c < "$dir/corpus.txt")"
