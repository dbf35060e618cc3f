#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrum on its default cabinet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_BENCH=OFF
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat <<MSG
Kestrum is built, but this machine has no display to show its window on.
Use the command-line front end instead, for example:
  $root/build-run/bin/kestrum-cli --help
or start the window under a virtual display: xvfb-run -a $root/build-run/bin/kestrum
MSG
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec "$root/build-run/bin/kestrum" "$@"
