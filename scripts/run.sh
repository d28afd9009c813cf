#!/usr/bin/env bash
# Builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh build >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
No display: the window needs a graphical session (DISPLAY or WAYLAND_DISPLAY).
Run this command from a desktop session, or over "ssh -X", or inside a
virtual display:  xvfb-run -a scripts/run.sh
For a server without a desktop, use the headless front end instead:
  build/dravell-scan [--delete] FOLDER
MSG
  exit 2
fi
exec build/dravell
