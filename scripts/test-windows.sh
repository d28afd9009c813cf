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
share=$(mktemp -d)
# Wine prefers its own netapi32.dll and mpr.dll to those beside a program:
# the suites' stand-ins are loaded only when asked for.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d;netapi32,mpr=n,b'
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$WINEPREFIX" "$share"' EXIT
# A virtual desktop: without a window manager each closed window costs
# seconds.
printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\User\\S-1-5-21-0-0-0-1000' '' \
  '#arch=win64' '' '[Software\\Wine\\Explorer] 1700000000' '"Desktop"="Default"' '' \
  '[Software\\Wine\\Explorer\\Desktops] 1700000000' '"Default"="1280x1024"' > "$WINEPREFIX/user.reg"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot --init </dev/null >/dev/null 2>&1
# A share for the suites: the folder DRAVELL_TEST_SHARE is, on Z:, also
# \\DRAVELL-SRV\DONNEES (Wine finds those names whatever their case) and
# the network drive N:. Wine's mount manager reads a drive's type when it
# starts: the server is started again, and with it the services.
mkdir -p "$WINEPREFIX/dosdevices/unc/DRAVELL-SRV"
ln -s "$share" "$WINEPREFIX/dosdevices/unc/DRAVELL-SRV/DONNEES"
ln -s "$share" "$WINEPREFIX/dosdevices/n:"
wine reg add 'HKLM\Software\Wine\Drives' /v n: /t REG_SZ /d network /f </dev/null >/dev/null 2>&1
wineserver -k
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
export DRAVELL_TEST_SHARE=$share
cd "$build"
# Now and then Wine fails to start a program at all (no output, a hundredth
# of a second, seen once in a whole run): a failed test is run once more,
# and one that fails twice fails.
ctest --output-on-failure --repeat until-pass:2
