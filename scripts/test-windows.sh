#!/usr/bin/env bash
# Cross-builds the Windows programs and suites, then runs the suites under
# Wine through CTest, on a private virtual display, in a private Wine
# prefix with its server started (and the prefix made) before CTest starts:
# a server left to start inside a test makes CTest wait for it.
# Usage: scripts/test-windows.sh [BUILD_DIR]     (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
scripts/build-windows.sh "$build"

if [ -z "${DISPLAY_FOR_WINE:-}" ]; then
  exec env DISPLAY_FOR_WINE=1 tests/on_display.sh "$0" "$@"
fi
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
# A virtual desktop: without a window manager each closed window costs
# seconds.
printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\User\\S-1-5-21-0-0-0-1000' '' \
  '#arch=win64' '' '[Software\\Wine\\Explorer] 1700000000' '"Desktop"="Default"' '' \
  '[Software\\Wine\\Explorer\\Desktops] 1700000000' '"Default"="1280x1024"' > "$WINEPREFIX/user.reg"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot --init </dev/null >/dev/null 2>&1
cd "$build"
# Now and then Wine fails to start a program at all (no output, a hundredth
# of a second, seen once in a whole run): a failed test is run once more,
# and one that fails twice fails.
ctest --output-on-failure --repeat until-pass:2
