#!/usr/bin/env bash
# End-to-end test: the real program under an address-space limit (prlimit --as) at device pixel
# ratios 1 and 2, explored through 30 areas (a click, six notches in, a drag and a copy each),
# then reset. Each run either ends at start with one line and status 1 (limits that cannot hold
# the pictures), or stays alive throughout with no crash or abort, and the reset picture is then
# exactly the picture at start.
#   memory_limits_test.sh path/to/mandelscan [LIMIT:RATIO...]   (default 300000000:1 300000000:2
#                                                               600000000:1 600000000:2)
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
shift
runs=("$@")
((${#runs[@]} > 0)) || runs=(300000000:1 300000000:2 600000000:1 600000000:2)

start_xvfb 1440x900

alive() { kill -0 "$app_pid" 2>/dev/null; }

below_panels() {  # below_panels WINDOW.png OUT.png: the picture under the read-out panels
  convert "$1" -gravity South -crop 100%x80%+0+0 +repage "$2"
}

for run in "${runs[@]}"; do
  limit=${run%:*}
  ratio=${run#*:}
  name="address space $limit, ratio $ratio"
  QT_SCALE_FACTOR=$ratio prlimit --as="$limit" "$binary" >"$work/app.log" 2>&1 &
  app_pid=$!
  if ! wait_on_program shows "$mandelbrot" "$julia" "$colour"; then
    wait "$app_pid"
    status=$?
    app_pid=""
    line=$(grep -v '^QStandardPaths:' "$work/app.log")
    check "$name: refused at start with status 1" "1" "$status"
    check "$name: in one line" "yes" \
      "$([[ $line == "mandelscan: the windows' pictures at device pixel ratio $ratio need "* &&
        $line != *$'\n'* ]] && echo yes || echo "no: $line")"
    continue
  fi
  m=$(window_of "$mandelbrot")
  settled_after "$m" "$work/start.png" >/dev/null || give_up "$name: no picture at start" "$work/app.log"
  for i in $(seq 30); do
    alive || break
    x=$(((i * 97) % 600 + 16))
    y=$(((i * 61) % 440 + 16))
    xdotool mousemove --window "$m" "$x" "$y" click 1
    xdotool click --repeat 6 --delay 20 4
    xdotool mousemove --window "$m" 300 200 mousedown 1 mousemove --window "$m" 340 260 mouseup 1
    xdotool key ctrl+c
    sleep 0.2
  done
  check "$name: alive after 30 areas" "yes" "$(alive && echo yes || echo no)"
  if alive; then
    menu_item "$m" 3 >/dev/null
    settled_after "$m" "$work/reset.png" >/dev/null
    below_panels "$work/start.png" "$work/a.png"
    below_panels "$work/reset.png" "$work/b.png"
    check "$name: the reset picture is the picture at start" "0" \
      "$(pixels_differing "$work/a.png" "$work/b.png")"
    stop_program "$name: a clean end"
  else
    wait "$app_pid"
    echo "ended with status $?"
    app_pid=""
  fi
  check "$name: no abort or crash reported" "" \
    "$(grep -E 'terminate called|Segmentation|Aborted|AddressSanitizer' "$work/app.log")"
  grep '^mandelscan:' "$work/app.log" | sed "s/^/  ($name) /"
done

finish
