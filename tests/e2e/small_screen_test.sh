#!/usr/bin/env bash
# End-to-end test: screens too small for the designed positions, under openbox on Xvfb.
#   small_screen_test.sh path/to/mandelscan
# At 1280 x 720 the Julia window's designed place would put its right part off-screen: it moves
# left just far enough, the others stay where designed. At 1920 x 1080 with a scale of 2 (a
# desktop of 960 x 540 logical pixels) every frame still lies wholly on the screen.
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"
binary=$1

run_on() {  # run_on WxH [environment...]: the program on a fresh server and window manager
  local size=$1
  shift
  start_xvfb "$size"
  start_openbox
  (($# > 0)) && export "$@"
  start_program "$binary"
  framed() {
    local n w
    for n in "$mandelbrot" "$julia" "$colour"; do
      w=$(window_of "$n")
      [[ -n "$w" && "$(frame_of "$w")" != "$w" ]] || return 1
    done
  }
  wait_for 100 framed
}

settled_frame() {  # frame geometry of window $1 once unchanged over 0.5 s
  local previous="" now same=0
  for _ in $(seq 50); do
    now=$(frame_geometry "$1")
    if [[ "$now" == "$previous" ]]; then
      same=$((same + 1))
      ((same >= 5)) && break
    else
      same=0
      previous=$now
    fi
    sleep 0.1
  done
  echo "$now"
}

run_on 1280x720
check "1280x720: Mandelbrot frame at its own place" "90,50 634x501" "$(settled_frame "$mandelbrot")"
check "1280x720: Julia frame moved just inside" "646,50 634x501" "$(settled_frame "$julia")"
check "1280x720: colour frame at its own place" "480,460 257x95" "$(settled_frame "$colour")"
stop_started

run_on 1920x1080 QT_SCALE_FACTOR=2
for n in "$mandelbrot" "$julia" "$colour"; do
  check "1920x1080 at scale 2: $n wholly on the screen" "yes" "$(on_screen "$(settled_frame "$n")" 1920x1080)"
done
stop_started

finish
