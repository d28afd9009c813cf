#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and the
# machine lacks. Usage: scripts/deps.sh [build|test]
set -euo pipefail

packages=(cmake ninja-build g++ gettext libgtest-dev libgmock-dev libwxgtk3.2-dev)
if [ "${1:-build}" = test ]; then
  packages+=(xvfb xauth xdotool dbus dbus-x11 at-spi2-core python3-pyatspi imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "error: these Debian packages are missing and you are not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq "${missing[@]}"; } >&2; then
  echo "error: could not install ${missing[*]} with apt-get (no network or no package archive?)" >&2
  exit 1
fi
