#!/usr/bin/env bash
# Starts the window on a virtual display, runs a search on a small tree of
# real lock files, and saves screenshots: after the run, then with the row
# menu open. Usage: scripts/screenshot.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"
scripts/deps.sh test
scripts/build.sh build >/dev/null

tree=$(mktemp -d /tmp/dravell-shot-XXXXXX)
trap 'rm -rf "$tree"' EXIT
fixtures=../shared/fixtures/real-lock-files
mkdir -p "$tree/DATA" "$tree/Compta" "$tree/Ventes/2026"
cp "$fixtures/unc-netdir-PDOXUSRS.LCK" "$tree/DATA/PDOXUSRS.LCK"
cp "$fixtures/PARADOX.LCK" "$tree/DATA/PARADOX.LCK"
cp "$fixtures/small-PDOXUSRS.LCK" "$tree/Compta/pdoxusrs.lck"
: > "$tree/Ventes/2026/PDOXUSRS.NET"

tests/on_display.sh bash -c '
  set -e
  NO_AT_BRIDGE=1 build/dravell & app=$!
  for _ in $(seq 50); do win=$(xdotool search --name "Dravell pour Paradox" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.2; done
  eval "$(xdotool getwindowgeometry --shell "$win")"
  field_x=$((X + 300)); field_y=$((Y + 70)); button_x=$((X + 343)); button_y=$((Y + 123))
  xdotool mousemove $field_x $field_y click --repeat 3 1 key ctrl+a type "$1"
  xdotool mousemove $button_x $button_y click 1
  sleep 1.5
  import -window root "$2/run.png"
  xdotool key Return
  sleep 0.5
  xdotool mousemove $((X + 120)) $((Y + 152 + 40)) click 3
  sleep 0.8
  import -window root "$2/row-menu.png"
  xdotool key Escape
  sleep 0.8
  import -window root "$2/after-menu.png"
  kill $app
' _ "$tree" "$out"
echo "screenshots in $out"
