#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh [DIR] [cmake options...]
# DIR defaults to build/ (Debug, with the desktop program).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}; shift || true
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
cmake --build "$root/$dir"
