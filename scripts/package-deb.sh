#!/usr/bin/env bash
# Makes dist/dravell_VERSION_ARCH.deb from a staged `cmake --install`: both
# programs (stripped), their manual pages, the desktop entry, the icon, the
# AppStream description, the systemd service and timer for unattended use
# (the drop-in that makes it delete among the examples) and a screenshot of
# the window (scripts/screenshot.sh), with the Debian changelog and
# copyright (the licence LICENSE's); its dependencies are those that
# dpkg-shlibdeps finds. The version is project()'s, through the changelog
# CMake writes. Prints the package's path last.
# Usage: scripts/package-deb.sh [BUILD_DIR]     (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
scripts/deps.sh package
umask 022

# Built with Debian's own compiler flags, all its hardening on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDRAVELL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
ninja -C "$build" dravell dravell-scan man
scripts/screenshot.sh "$build/screenshots" "$build" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/debian/dravell
DESTDIR=$root cmake --install "$build" >/dev/null
# Stripped as dh_strip does: the symbols, and the compiler's notes too.
strip --remove-section=.comment --remove-section=.note "$root"/usr/bin/*
gzip -9n "$root"/usr/share/man/man1/*.1
doc=$root/usr/share/doc/dravell
mkdir -p "$doc"
gzip -9n < "$build/packaging/changelog" > "$doc/changelog.gz"
# The licence's text is LICENSE's, below its copyright line, in DEP-5's
# folded form.
{
  cat packaging/debian/copyright.in
  awk 'done { print } /^Copyright / { getline; done = 1 }' LICENSE | sed 's/^$/./; s/^/ /'
} > "$doc/copyright"
# The window after a search, without the empty screen around it.
convert "$build/screenshots/run.png" -trim +repage -strip "$doc/screenshot.png"

cp packaging/debian/control "$work/debian/control"
cp "$build/packaging/changelog" "$work/debian/changelog"
# The maintainer scripts only have systemd read its units again.
mkdir "$root/DEBIAN"
install -m 755 packaging/debian/postinst packaging/debian/postrm "$root/DEBIAN/"
(
  cd "$work"
  dpkg-shlibdeps -Tdebian/substvars debian/dravell/usr/bin/*
  dpkg-gencontrol -pdravell -Pdebian/dravell
  cd debian/dravell
  find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum > DEBIAN/md5sums
)
chmod 644 "$root/DEBIAN/md5sums"

version=$(dpkg-parsechangelog -l "$build/packaging/changelog" -S Version)
mkdir -p dist
deb=dist/dravell_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "$PWD/$deb"
