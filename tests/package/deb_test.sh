#!/usr/bin/env bash
# The Debian package: what it holds, that its dependencies can be met here,
# and that dravell-scan runs from what it installs.
# Usage: deb_test.sh PACKAGE.deb
set -uo pipefail
deb=$1
passed=0 failed=0
check() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/dravell ./usr/bin/dravell-scan ./usr/share/applications/dravell.desktop \
         ./usr/share/pixmaps/dravell.xpm ./usr/share/metainfo/dravell.metainfo.xml; do
  check "holds $f" grep -q " $f\$" <<< "$contents"
done
depends=$(dpkg-deb -f "$deb" Depends)
check "declares its libraries (wx among them): $depends" grep -q "libwx" <<< "$depends"
check "version 1.0.0.4" [ "$(dpkg-deb -f "$deb" Version)" = 1.0.0.4 ]
check "its dependencies can be installed here" apt-get install --simulate -qq "$(realpath "$deb")" >/dev/null
dpkg-deb -x "$deb" "$root"
check "dravell-scan runs from it" [ "$("$root/usr/bin/dravell-scan" --version)" = "dravell-scan 1.0.0.4" ]
mkdir -p "$root/tree/DATA"
echo x > "$root/tree/DATA/PARADOX.LCK"
check "and finds a lock file" grep -q "PARADOX.LCK" <<< "$("$root/usr/bin/dravell-scan" "$root/tree" 2>/dev/null)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
