#!/usr/bin/env bash
# The engine tests once more under AddressSanitizer and UndefinedBehaviorSanitizer (clang), in a
# build that also holds the fuzz targets, which then run from their seeds for a short fixed time
# (KESTRUM_FUZZ_SECONDS, default 10; scripts/fuzz.sh SECONDS runs them longer). The crash harness
# kills processes on purpose, so it runs only in the plain build of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
CC=clang CXX=clang++ "$root/scripts/build.sh" build-sanitize -DKESTRUM_SANITIZE=ON -DKESTRUM_FUZZ=ON \
    -DKESTRUM_GUI=OFF -DKESTRUM_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" -E crash_harness
KESTRUM_FUZZ_BUILD=build-sanitize "$root/scripts/fuzz.sh" "${KESTRUM_FUZZ_SECONDS:-10}"
