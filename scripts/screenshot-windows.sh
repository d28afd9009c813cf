#!/usr/bin/env bash
# Runs dravell.exe under Wine on a virtual display, drives it as a user
# would and saves screenshots: the closing box of a search, centred on the
# screen although the window was moved to a corner; the list with a
# selected row after the focus went to the folder field (no selection
# drawn); the row menu over its row; the confirmation box with its icon;
# and the box of a delete from the row menu refused because a program
# holds the file, naming it. Wine's own Restart Manager names no one: that
# last window runs beside the test suites' stand-in for it, told which
# process (a copy of a test program, holder.exe) really holds the file.
# Usage: scripts/screenshot-windows.sh [OUT_DIR [BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-windows/screenshots}")
build=${2:-build-windows}
mkdir -p "$out"
scripts/deps.sh test
scripts/build-windows.sh "$build" 2>/dev/null

tree=$(mktemp -d /tmp/dravell-shot-XXXXXX)
held=$(mktemp -d /tmp/dravell-held-XXXXXX)
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$tree" "$held" "$WINEPREFIX"' EXIT
fixtures=../shared/fixtures/real-lock-files
mkdir -p "$tree/DATA" "$tree/Compta"
cp "$fixtures/unc-netdir-PDOXUSRS.LCK" "$tree/DATA/PDOXUSRS.LCK"
cp "$fixtures/PARADOX.LCK" "$tree/DATA/PARADOX.LCK"
cp "$fixtures/small-PDOXUSRS.LCK" "$tree/Compta/pdoxusrs.lck"

# Wine's own desktop stands in for a window manager: title bars, and
# input that reaches the boxes.
printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\User\\S-1-5-21-0-0-0-1000' '' \
  '#arch=win64' '' '[Software\\Wine\\Explorer] 1700000000' '"Desktop"="Default"' '' \
  '[Software\\Wine\\Explorer\\Desktops] 1700000000' '"Default"="1280x1024"' > "$WINEPREFIX/user.reg"

tests/on_display.sh bash -c '
  set -e
  tree=$1 out=$2 exe=$3
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot --init </dev/null >/dev/null 2>&1
  wine "$exe" </dev/null >/dev/null 2>&1 & app=$!
  for _ in $(seq 100); do win=$(xdotool search --name "Dravell pour Paradox" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.2; done
  # Into the top left corner, far from where the boxes go.
  xdotool windowmove "$win" 0 0
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # The client area (691 x 424 in the design) inside the frame.
  cx=$((X + (WIDTH - 691) / 2)) cy=$((Y + HEIGHT - 424 - (WIDTH - 691) / 2))
  xdotool mousemove $((cx + 300)) $((cy + 70)) click 1 key ctrl+a type "Z:${tree//\//\\}"
  xdotool mousemove $((cx + 343)) $((cy + 123)) click 1
  sleep 2
  import -window root "$out/box-centred.png"
  # Its OK button, the box being centred on the 1280 x 1024 screen.
  xdotool mousemove 776 541 click 1
  sleep 0.8
  row() { echo $((cy + 152 + 26 + 13 * $1)); }
  xdotool mousemove $((cx + 120)) $(row 0) click 1
  xdotool mousemove $((cx + 300)) $((cy + 70)) click 1
  sleep 0.5
  import -window root "$out/selection-without-focus.png"
  xdotool mousemove $((cx + 120)) $(row 0) click 3
  sleep 0.8
  import -window root "$out/row-menu.png"
  xdotool key Down Return
  sleep 1.5
  import -window root "$out/confirmation.png"
  xdotool key Escape
  sleep 0.5
  kill $app 2>/dev/null || true
' _ "$tree" "$out" "$build/dravell.exe"

# The refusal box naming who holds the file, on a display of its own: the
# server and Wine's desktop of the shots above go with theirs.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
mkdir -p "$held/DATA" "$held/bin"
cp "$fixtures/PARADOX.LCK" "$held/DATA/PARADOX.LCK"
cp "$build/dravell.exe" "$build/tests/rstrtmgr.dll" "$held/bin/"
cp "$build/tests/engine_tests.exe" "$held/bin/holder.exe"
winpath() { echo "Z:${1//\//\\}"; }
tests/on_display.sh bash -c '
  set -e
  held=$1 out=$2 lock=$3 script=$4 folder=$5
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot --init </dev/null >/dev/null 2>&1
  mkfifo "$held/release"
  wine "$held/bin/holder.exe" --hold "$lock" 3 <"$held/release" >"$held/opened" 2>/dev/null & holder=$!
  exec 3>"$held/release"
  for _ in $(seq 100); do [ -s "$held/opened" ] && break; sleep 0.1; done
  # Its Windows pid, from Wine'"'"'s own list of processes (in hexadecimal).
  pid=$(WINEDLLOVERRIDES= wine winedbg --command "info proc" 2>/dev/null | sed -n "s/^[ =]*\([0-9a-f]*\) .*holder.exe.*/\1/p" | head -1)
  printf "mode=answer\nheld=%d real - %s\n" "0x$pid" "$lock" > "$held/script.txt"
  DRAVELL_RM_SCRIPT=$script wine "$held/bin/dravell.exe" </dev/null >/dev/null 2>&1 & app=$!
  for _ in $(seq 100); do win=$(xdotool search --name "Dravell pour Paradox" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.2; done
  xdotool windowmove "$win" 0 0
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$win")"
  cx=$((X + (WIDTH - 691) / 2)) cy=$((Y + HEIGHT - 424 - (WIDTH - 691) / 2))
  xdotool mousemove $((cx + 300)) $((cy + 70)) click 1 key ctrl+a type "$folder"
  xdotool mousemove $((cx + 343)) $((cy + 123)) click 1
  sleep 2
  xdotool key Return
  sleep 0.8
  xdotool mousemove $((cx + 120)) $((cy + 152 + 26)) click 1 click 3
  sleep 0.8
  xdotool key Down Return
  sleep 1.5
  xdotool key Return
  sleep 2
  import -window root "$out/refused-held.png"
  xdotool key Return
  sleep 0.5
  kill $app 2>/dev/null || true
  exec 3>&-
  wait $holder || true
' _ "$held" "$out" "$(winpath "$held/DATA/PARADOX.LCK")" "$(winpath "$held/script.txt")" \
  "$(winpath "$held/DATA")"
echo "screenshots in $out"
