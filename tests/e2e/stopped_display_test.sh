#!/usr/bin/env bash
# End-to-end test: one SIGTERM ends the program within 5 s while its X server is stopped (the
# program can then neither draw nor hear back from the display), and while its session bus
# accepts connections but never answers.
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
# Nothing between the stop and the CONT below may give up: the tidy-up would wait on a stopped
# server.
kill -STOP "$xvfb_pid"
sleep 1

# ends_within_5s NAME: one SIGTERM, then the program must be gone within 5 s
ends_within_5s() {
  local start took_ms ended=no status
  start=$(date +%s%N)
  kill -TERM "$app_pid"
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.05
  done
  took_ms=$((($(date +%s%N) - start) / 1000000))
  check "$1: one SIGTERM ends the program within 5 s" "yes" "$ended"
  echo "ended after $took_ms ms"
  if [[ $ended == yes ]]; then
    wait "$app_pid"
    status=$?
    app_pid=""
    check "$1: ended by the signal or with status 0" "yes" \
      "$([[ $status -eq 0 || $status -eq 143 ]] && echo yes || echo "no ($status)")"
  fi
}

ends_within_5s "X server stopped"
kill -CONT "$xvfb_pid"

# A session bus that takes the connection and never says a word.
python3 -c '
import socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen()
held = []
while True:
    held.append(server.accept()[0])
' "$work/bus" &
pids+=($!)
wait_for 50 test -S "$work/bus" || give_up "the silent bus did not start"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" "$1" >"$work/app.log" 2>&1 &
app_pid=$!
sleep 2
ends_within_5s "session bus silent"

finish
