#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and the
# machine lacks. Usage: scripts/deps.sh [build|test|windows|package]
set -euo pipefail

# scdoc turns the manual pages' source into roff.
packages=(cmake ninja-build g++ gettext libgtest-dev libgmock-dev libwxgtk3.2-dev libgtk-3-dev pkg-config
  nlohmann-json3-dev scdoc)
if [ "${1:-build}" = test ] || [ "${1:-build}" = windows ]; then
  # The Windows programs: MinGW-w64 (posix threads), zlib for it, Wine to
  # run them, the tools that fetch and unpack Debian's wx sources, zip.
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 fonts-wine dpkg-dev xz-utils
             zip imagemagick xvfb)
fi
if [ "${1:-build}" = test ] || [ "${1:-build}" = package ]; then
  # The Debian package and its checks: Debian's packaging tools, lintian,
  # the AppStream and desktop-entry validators, man to render the pages,
  # icoutils to read the Windows programs' version record, systemd for
  # systemd-analyze and systemd-escape (nothing of it is started).
  packages+=(dpkg-dev lintian appstream desktop-file-utils man-db icoutils python3 systemd)
fi
if [ "${1:-build}" = test ]; then
  packages+=(xvfb xauth xdotool dbus dbus-x11 at-spi2-core python3-pyatspi imagemagick locales)
  # The Clang build: its thread-safety analysis, and clang-tidy.
  packages+=(clang clang-tidy)
  # The terminal view as a person sees it, at 80 and 200 columns.
  packages+=(tmux)
  # The file-server tests: Samba, its Python client bindings, a FUSE SMB
  # client; strace, to see what the hardened service's run does.
  packages+=(samba python3-samba smbnetfs fuse3 strace)
fi

# A French locale, to see that dates follow the user's regional settings.
ensure_french_locale() {
  [ "${1:-build}" = test ] || return 0
  locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$' && return 0
  if [ "$(id -u)" -eq 0 ] && command -v localedef >/dev/null; then
    localedef -i fr_FR -c -f UTF-8 fr_FR.UTF-8 >&2 || echo "note: could not build the fr_FR.UTF-8 locale" >&2
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_french_locale "${1:-build}"
  exit 0
fi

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
# Installing Samba must start no system service: the tests start their own.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod +x "$policy"
  trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
if ! { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq "${missing[@]}"; } >&2; then
  echo "error: could not install ${missing[*]} with apt-get (no network or no package archive?)" >&2
  exit 1
fi
ensure_french_locale "${1:-build}"
