#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian: dravell.exe (the window) and
# dravell-scan.exe, each one static file needing no DLL beyond Windows' own,
# and dist/dravell-VERSION-windows.zip with both, a short readme and the
# licence (LICENSE.txt), the version project()'s, with dist/SHA256SUMS for
# the zip.
# Usage: scripts/build-windows.sh [BUILD_DIR]     (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
scripts/deps.sh windows
wx=$(scripts/wxmsw.sh)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DWXMSW_PREFIX="$wx" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build"

mkdir -p dist
name=dravell-$(cat "$build/packaging/version")-windows.zip
zipfile="$PWD/dist/$name"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for exe in dravell.exe dravell-scan.exe; do
  [ -e "$build/$exe" ] && cp "$build/$exe" "$stage/"
done
cp "$build/packaging/LISEZMOI.txt" "$stage/LISEZMOI.txt"
cp LICENSE "$stage/LICENSE.txt"
rm -f "$zipfile"
(cd "$stage" && zip -q -9 "$zipfile" ./*)
(cd dist && sha256sum "$name" > SHA256SUMS)
ls -l "$build"/*.exe "$zipfile" >&2
