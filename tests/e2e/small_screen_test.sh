#!/usr/bin/env bash
# End-to-end test: screens too small for the designed positions, under openbox on Xvfb.
#   small_screen_test.sh path/to/mandelscan
# At 1280 x 720 the Julia window's designed place would put its right part off-screen: it moves
# left just far enough, the others stay where designed. At 1920 x 1080 with a scale of 2 (a
# desktop of 960 x 540 logical pixels) every frame still lies wholly on the screen. Frame sizes
# come from the window manager (_NET_FRAME_EXTENTS), whose theme decides them.
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"
binary=$1

extents() {  # "left right top bottom" of the frame around the window with caption $1
  xprop -id "$(window_of "$1")" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,
}

framed_size() {  # framed_size CAPTION CLIENT_WxH: "wxh" of the frame around that client
  local left right top bottom w h
  read -r left right top bottom <<<"$(extents "$1")"
  IFS=x read -r w h <<<"$2"
  echo "$((w + left + right))x$((h + top + bottom))"
}

run_on() {  # run_on WxH [environment...]: the program on a fresh server and window manager
  local size=$1
  shift
  start_xvfb "$size"
  start_openbox
  # shellcheck disable=SC2163  # the arguments are NAME=VALUE words
  (($# > 0)) && export "$@"
  start_program "$binary"
  framed() {
    local n w
    for n in "$mandelbrot" "$julia" "$colour"; do
      w=$(window_of "$n")
      [[ -n "$w" && "$(frame_of "$w")" != "$w" && -n "$(extents "$n")" ]] || return 1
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

# The designed client sizes in their frames: the Julia frame ends at the screen's right edge.
run_on 1280x720
frame=$(framed_size "$mandelbrot" 632x476)
check "1280x720: Mandelbrot frame at its own place" "90,50 $frame" "$(settled_frame "$mandelbrot")"
frame=$(framed_size "$julia" 632x476)
check "1280x720: Julia frame moved just inside" "$((1280 - ${frame%x*})),50 $frame" \
  "$(settled_frame "$julia")"
frame=$(framed_size "$colour" 255x74)
check "1280x720: colour frame at its own place" "480,460 $frame" "$(settled_frame "$colour")"
stop_started

run_on 1920x1080 QT_SCALE_FACTOR=2
for n in "$mandelbrot" "$julia" "$colour"; do
  check "1920x1080 at scale 2: $n wholly on the screen" "yes" "$(on_screen "$(settled_frame "$n")" 1920x1080)"
done
stop_started

finish
