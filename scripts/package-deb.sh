#!/usr/bin/env bash
# Makes dist/dravell_1.0.0.4_amd64.deb: both programs, the desktop entry,
# the icon and the AppStream description, with the dependencies that
# dpkg-shlibdeps finds. Usage: scripts/package-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
scripts/deps.sh build
command -v dpkg-shlibdeps >/dev/null || scripts/deps.sh windows  # dpkg-dev
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDRAVELL_TESTS=OFF >/dev/null
ninja -C "$build" dravell dravell-scan
dist="$PWD/dist"
mkdir -p "$dist"
(cd "$build" && cpack -G DEB -B "$dist" >/dev/null)
rm -rf "$dist/_CPack_Packages"
ls "$dist"/dravell_*.deb
