#!/usr/bin/env bash
# The program reads no command line: whatever it is given, neither wx nor
# GTK may act on it (no usage message, no exit), and the window opens.
set -u
program=$1
NO_AT_BRIDGE=1 "$program" --help --display=nowhere -x junk >/tmp/dravell-args.$$ 2>&1 &
pid=$!
# Until its window shows or it ends: a minute at most, far more than any
# machine, however busy, takes to open a window.
end=$((SECONDS + 60))
while [ "$SECONDS" -lt "$end" ] && kill -0 $pid 2>/dev/null; do
  xdotool search --name "Dravell pour Paradox" >/dev/null 2>&1 && break
  sleep 0.2
done
if ! kill -0 $pid 2>/dev/null; then
  echo "the program exited on its arguments:"; cat /tmp/dravell-args.$$; rm -f /tmp/dravell-args.$$
  echo "0 passed, 1 failed"; exit 1
fi
found=$(xdotool search --name "Dravell pour Paradox" 2>/dev/null | head -1)
kill $pid; wait $pid 2>/dev/null
rm -f /tmp/dravell-args.$$
if [ -z "$found" ]; then echo "no window"; echo "0 passed, 1 failed"; exit 1; fi
echo "1 passed, 0 failed"
