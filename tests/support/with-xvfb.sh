#!/usr/bin/env bash
# Runs a command under a private Xvfb display of its own and stops the server
# afterwards. Xvfb picks a free display number itself (-displayfd), so any
# number of these can run side by side.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb is not installed (run scripts/setup.sh)" >&2
  exit 1
fi
fifo=$(mktemp -u /tmp/zantor-xvfb.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
display=""
# Bounded wait for the server to name its display.
if read -r -t 20 display <"$fifo"; then :; fi
rm -f "$fifo"
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display"
"$@"
status=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $status
