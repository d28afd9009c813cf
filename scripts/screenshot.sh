#!/usr/bin/env bash
# Starts the window on a virtual display, runs searches on a small tree of
# real lock files and saves screenshots: the plain box of a lock file that
# cannot be opened, the list after the run (a long path cut in its middle,
# a name that is not UTF-8), the row menu over its selected row, and the
# tooltip of a long path. Usage: scripts/screenshot.sh [OUT_DIR [BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
build=${2:-build}
mkdir -p "$out"
scripts/deps.sh test
scripts/build.sh "$build" >/dev/null

tree=$(mktemp -d /tmp/dravell-shot-XXXXXX)
trap 'rm -rf "$tree"' EXIT
fixtures=../shared/fixtures/real-lock-files
long="Archives/Exercice 2025 clôturé/Sauvegardes du service comptabilité/Base clients"
mkdir -p "$tree/DATA" "$tree/Compta" "$tree/$long" "$tree/Bloqué" "$tree/caf"$'\xe9'
cp "$fixtures/unc-netdir-PDOXUSRS.LCK" "$tree/DATA/PDOXUSRS.LCK"
cp "$fixtures/PARADOX.LCK" "$tree/DATA/PARADOX.LCK"
cp "$fixtures/small-PDOXUSRS.LCK" "$tree/Compta/pdoxusrs.lck"
cp "$fixtures/PARADOX.LCK" "$tree/$long/PARADOX.LCK"
cp "$fixtures/PARADOX.LCK" "$tree/caf"$'\xe9/PARADOX.LCK'
mkfifo "$tree/Bloqué/PDOXUSRS.LCK"  # cannot be opened: the plain box

tests/on_display.sh bash -c '
  set -e
  tree=$1 out=$2 build=$3
  NO_AT_BRIDGE=1 LC_ALL=fr_FR.UTF-8 "$build/dravell" & app=$!
  for _ in $(seq 50); do win=$(xdotool search --name "Dravell pour Paradox" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.2; done
  eval "$(xdotool getwindowgeometry --shell "$win")"
  search() {
    xdotool mousemove $((X + 300)) $((Y + 70)) click --repeat 3 1 key ctrl+a type "$1"
    xdotool mousemove $((X + 343)) $((Y + 123)) click 1
    sleep 1.5
  }
  row() { echo $((Y + 152 + 36 + 19 * $1)); }
  search "$tree"
  import -window root "$out/plain-box.png"
  xdotool key Return
  sleep 0.5
  xdotool key Return
  sleep 0.5
  import -window root "$out/run.png"
  xdotool mousemove $((X + 120)) $(row 1) click 3
  sleep 0.8
  import -window root "$out/row-menu.png"
  xdotool key Escape
  sleep 0.5
  search "$tree/Archives"
  xdotool key Return
  sleep 0.5
  xdotool mousemove $((X + 120)) $(row 0) sleep 0.2 mousemove $((X + 122)) $(row 0)
  sleep 2
  import -window root "$out/tooltip.png"
  kill $app
' _ "$tree" "$out" "$build"
echo "screenshots in $out"
