#!/usr/bin/env bash
# Configures and builds one build folder.
# Usage: scripts/build.sh [DIR] [cmake options...] [-- build options, e.g. --target NAME...]
# DIR defaults to build/ (Debug, with the desktop program).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}; shift || true
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
[ $# -gt 0 ] && shift
export CCACHE_BASEDIR="$root"
# Worktrees and build folders share cached objects: the compile folder is not part of the key.
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$root/$dir" -G Ninja "${configure[@]}" >/dev/null
cmake --build "$root/$dir" "$@"
