#!/usr/bin/env bash
# Installs every Debian package Kestrum needs to build, test and run. Safe to run again:
# packages already present are left alone and apt is not touched at all.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libqt6opengl6-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libpcre2-dev libsimpleini-dev libicu-dev
  libsodium-dev libsecret-1-dev
  libgtest-dev libbenchmark-dev libcpp-httplib-dev libssl-dev zlib1g-dev libzstd-dev ripgrep
  fonts-wqy-microhei xvfb xauth imagemagick librsvg2-bin desktop-file-utils appstream
  libqt6svg6 breeze-icon-theme wget chromium
  clang libclang-rt-14-dev
)

# The web archive tests read exports with an npm package (installed by the test, pinned by its
# lock file); a node that came from elsewhere with its own npm is kept.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
