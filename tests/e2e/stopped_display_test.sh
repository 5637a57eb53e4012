#!/usr/bin/env bash
# End-to-end test: one SIGTERM ends the program within 5 s while its X server is stopped (the
# program can then neither draw nor hear back from the display).
#   stopped_display_test.sh path/to/mandelscan
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"

start_xvfb 1440x900
xvfb_pid=${pids[0]}
start_program "$1"
# shellcheck disable=SC2119  # until_idle without a command to run at each poll
until_idle >/dev/null

# Something for the display to answer: a drag and wheel turns, sent just before the stop.
m=$(window_of "$mandelbrot")
xdotool mousemove --window "$m" 300 240 mousedown 1 mousemove --window "$m" 200 200 mouseup 1
xdotool click 4 click 4 click 5
kill -STOP "$xvfb_pid"
at_exit() { kill -CONT "$xvfb_pid" 2>/dev/null; }
sleep 1

start=$(date +%s%N)
kill -TERM "$app_pid"
ended=no
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || { ended=yes; break; }
  sleep 0.05
done
took_ms=$((($(date +%s%N) - start) / 1000000))
check "one SIGTERM ends the program with its X server stopped, within 5 s" "yes" "$ended"
echo "ended after $took_ms ms"
if [[ $ended == yes ]]; then
  wait "$app_pid"
  status=$?
  app_pid=""
  check "ended by the signal or with status 0" "yes" \
    "$([[ $status -eq 0 || $status -eq 143 ]] && echo yes || echo "no ($status)")"
fi
kill -CONT "$xvfb_pid"

finish
