#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# First the engine, kestrum-cli and their tests are built and run with the desktop program
# switched off (so no widget can creep into the engine); then the desktop build adds the windows
# and runs the tests labelled "gui" (the engine tests ran already, so they are not built again).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu"
jobs=$(nproc)

"$root/scripts/build.sh" build-engine -DKESTRUM_GUI=OFF -DKESTRUM_BENCH=OFF
ctest --test-dir "$root/build-engine" --output-on-failure -j "$jobs"

# The engine tests again under AddressSanitizer and UndefinedBehaviorSanitizer (clang,
# build-sanitize/), then every fuzz target for a short fixed time from its seeds in that build;
# scripts/fuzz.sh SECONDS runs the fuzz targets longer.
"$root/scripts/sanitize.sh"

"$root/scripts/build.sh" build -DKESTRUM_GUI=ON -- --target kestrum mendle kestrum_gui_checks
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" -L gui
