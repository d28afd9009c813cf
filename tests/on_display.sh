#!/usr/bin/env bash
# Runs a command on a private virtual display.
# The display number is drawn at random among those with neither a lock
# file nor a socket: taking the lowest free one, as xvfb-run -a does, can
# land on a server that is still shutting down, whose exit then removes the
# new server's socket. Xvfb reports the number once it accepts connections.
set -u
ready=$(mktemp)
server=
trap '[ -n "$server" ] && { kill $server 2>/dev/null; wait $server 2>/dev/null; }; rm -f "$ready"' EXIT
for _ in $(seq 20); do
  n=$((200 + RANDOM % 3000))
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  : > "$ready"
  Xvfb :$n -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" 2>/dev/null &
  server=$!
  # Until it says its number or ends: a minute at most, far more than Xvfb
  # takes to start on any machine, however busy.
  end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    [ -s "$ready" ] && break
    kill -0 $server 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$ready" ] && break
  kill $server 2>/dev/null; wait $server 2>/dev/null; server=
done
[ -n "$server" ] || { echo "on_display: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$ready")"
unset XAUTHORITY WAYLAND_DISPLAY
"$@"
