#!/usr/bin/env bash
# Installs what a fresh machine lacks to build and test Quorvel: Debian packages, then the
# page's npm packages. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libtbb-dev libzip-dev libbrotli-dev libfmt-dev libicu-dev
  libcpp-httplib-dev libboost-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm
  chromium xvfb xauth imagemagick rsync curl
  xdotool x11-utils openbox
  exfat-fuse exfatprogs fusefat dosfstools e2fsprogs psmisc  # the real-drive tests: exFAT, FAT32, ext4 images
  nbdkit libnbd-bin  # the emulated slow stick (bench/stick/stick.sh): nbdkit, nbdfuse
  fonts-noto-color-emoji fonts-symbola  # the page's symbols (U+24D8, U+1F4C1, U+1F3AE, U+1F4C4)
)

# npm may come with the machine's own Node.js rather than as a Debian package.
has_npm=false
if command -v npm >/dev/null 2>&1; then has_npm=true; fi
want=()
for p in "${packages[@]}"; do
  if $has_npm && { [ "$p" = npm ] || [ "$p" = nodejs ]; }; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || want+=("$p")
done

if [ ${#want[@]} -gt 0 ]; then
  echo "installing: ${want[*]}" >&2
  if [ "$(id -u)" = 0 ]; then apt=(apt-get); else apt=(sudo apt-get); fi
  export DEBIAN_FRONTEND=noninteractive
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${want[@]}"
fi

if [ -f ui/package.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
  fi
fi
