#!/usr/bin/env bash
# Builds, once, the static wxMSW 3.2 libraries the Windows programs link
# with, from Debian's own source packages (wxwidgets3.2, and libpng1.6 and
# expat, which Debian's wx tarball leaves out), cross-compiled with
# MinGW-w64; zlib comes from libz-mingw-w64-dev. The result is kept in a
# cache folder named after the versions and reused from then on. The
# system's apt configuration is never changed: the sources are fetched
# through a private source list with the system's own URIs.
#
# Usage: scripts/wxmsw.sh    prints the install prefix on standard output
# Cache: $DRAVELL_CACHE, or ${XDG_CACHE_HOME:-~/.cache}/dravell
set -euo pipefail

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
wx_version=$(dpkg-query -W -f='${Version}' libwxgtk3.2-dev)
gcc_version=$($cc -dumpfullversion)
cache=${DRAVELL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dravell}
prefix="$cache/wxmsw-${wx_version}-mingw-gcc${gcc_version}-static"
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$prefix.partial"
rm -rf "$stage"
mkdir -p "$stage" "$work/lists/partial"
log() { echo "wxmsw: $*" >&2; }

log "fetching the sources of wxwidgets3.2 $wx_version, libpng1.6 and expat"
sed -e '/^#/d' -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/src.sources"
apt_private=(-o "Dir::Etc::SourceList=$work/src.sources" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)
apt-get "${apt_private[@]}" -qq update >&2
# The stable suite's own libpng and expat: the security suite's newer
# sources may be gone from the archive.
(cd "$work" && apt-get "${apt_private[@]}" -qq source "wxwidgets3.2=$wx_version" \
   libpng1.6/bookworm expat/bookworm >&2)

jobs=$(nproc)
log "building libpng"
png_src=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)
mkdir -p "$work/build-png"
(cd "$work/build-png" && "$png_src/configure" --host=$host --prefix="$stage" --disable-shared \
   --enable-static CC=$cc CFLAGS=-O2 CPPFLAGS="-I/usr/$host/include" LDFLAGS="-L/usr/$host/lib" >&2 &&
 nice -n 19 make -j"$jobs" >&2 && make install >&2)

log "building expat"
expat_src=$(find "$work" -maxdepth 1 -type d -name 'expat-*' | head -n1)
cmake -S "$expat_src/expat" -B "$work/build-expat" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$cc -DCMAKE_RC_COMPILER=$host-windres \
  -DCMAKE_INSTALL_PREFIX="$stage" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF >&2
# Debian's patches test "#if XML_DTD == 1"; the CMake build defines it empty.
sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' \
  "$work/build-expat/expat_config.h"
nice -n 19 ninja -C "$work/build-expat" -j"$jobs" install >&2

log "building wxMSW (about 18 minutes on two cores)"
wx_src=$(find "$work" -maxdepth 1 -type d -name 'wxwidgets3.2-*' | head -n1)
mkdir -p "$work/build-wx"
(cd "$work/build-wx" && nice -n 19 "$wx_src/configure" \
   --host=$host --build=x86_64-pc-linux-gnu --prefix="$stage" \
   CC=$cc CXX=$cxx CFLAGS=-O2 CXXFLAGS=-O2 CPPFLAGS="-I$stage/include -DXML_STATIC" \
   LDFLAGS="-L$stage/lib" \
   --with-msw --disable-shared --enable-unicode --enable-accessibility \
   --with-zlib=sys --with-libpng=sys --with-expat=sys --with-regex=builtin \
   --without-libjpeg --without-libtiff --without-liblzma --without-libiconv --without-opengl \
   --disable-webview --disable-mediactrl --disable-stc --disable-richtext --disable-propgrid \
   --disable-aui --disable-ribbon --disable-html --disable-htmlhelp --disable-xrc \
   --disable-sockets --disable-ipc --disable-url --disable-protocol --disable-fs_inet \
   --disable-webrequest --disable-tests >&2 &&
 nice -n 19 make -j"$jobs" >&2 && make install >&2)

# Movable: wx-config names its folder relative to itself, not the stage.
config=$(basename "$(ls -d "$stage"/lib/wx/config/$host-msw-unicode-static-3.2)")
ln -sfn "../lib/wx/config/$config" "$stage/bin/wx-config"
sed -i "s|-L$stage/lib |-L\${libdir} |g" "$stage/lib/wx/config/$config"
sed -i "s|$stage|$prefix|g" "$stage/lib/wx/config/$config"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
log "done: $prefix"
echo "$prefix"
