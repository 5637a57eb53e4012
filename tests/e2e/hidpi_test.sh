#!/usr/bin/env bash
# End-to-end test at device pixel ratios 1, 2 and 1.5 (QT_SCALE_FACTOR): the real program on a
# real X server (Xvfb). The Mandelbrot window's picture on screen and the copied picture on the
# clipboard must hold device pixels and equal, pixel for pixel, the picture computed from the
# program's own canvases and palette for the view in device pixels:
#   ratio 1:   632 x 476, scale 128, offsets -320, -240 (the counts of the level-7 canvas)
#   ratio 2:   1264 x 952, scale 256, offsets -640, -480 (the counts of the level-8 canvas)
#   ratio 1.5: 948 x 714, scale 192, offsets -480, -360 (a full paint at that destination)
#   hidpi_test.sh path/to/mandelscan path/to/expected_picture
# Every process it starts is stopped by its process id.
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
expected_picture=$2

# A screen wide enough for both set windows side by side at ratio 2, so that nothing has to move
# them over each other. No reset when a program's last connection closes: the next program
# would race with the server's reset.
start_xvfb 2880x1200

m=""  # the Mandelbrot window of the running program, for the picture checks of e2e_lib.sh

# start_app RATIO: starts the program at that ratio and moves the colour window, which starts
# over the Mandelbrot window's lower right corner, out of the way.
start_app() {
  local ratio=$1 c=""
  QT_SCALE_FACTOR=$ratio "$binary" >"$work/app-$ratio.log" 2>&1 &
  app_pid=$!
  m=""
  if ! wait_on_program shows "$mandelbrot" "$colour"; then
    check "ratio $ratio: windows appear" yes no
    cat "$work/app-$ratio.log"
    return 1
  fi
  m=$(window_of "$mandelbrot")
  c=$(window_of "$colour")
  xdotool windowmove "$c" 2300 1000
}

stop_app() {
  stop_program "ratio $1: clean shutdown" "$work/app-$1.log"
}

# first_picture RATIO SIZE MODE SCALE LEFT TOP: starts the program at RATIO and checks the
# Mandelbrot window's size and its first picture, the default view (MODE SCALE LEFT TOP as for
# expect); fails when the windows did not appear.
first_picture() {
  local ratio=$1 size=$2
  start_app "$ratio" || return 1
  check "ratio $ratio: Mandelbrot window size" "$size" "$(client_size "$m")"
  expect "ratio-$ratio" "$ratio" "$size" "${@:3}"
  check_screen "ratio-$ratio" "$ratio"
  return 0
}

# Ratio 1: the counts of the level-7 canvas, one per client pixel.
if first_picture 1 632x476 counts 128 -320 -240; then
  check_copy ratio-1 632x476
  stop_app 1
fi

# Ratio 2: the default view at 256 device pixels per unit, offsets -640, -480: exactly the
# counts of the level-8 canvas, one per device pixel.
if first_picture 2 1264x952 counts 256 -640 -480; then
  check_copy ratio-2 1264x952
  stop_app 2
fi

# Ratio 1.5: 948 x 714 device pixels at 192 per unit, offsets floor(-320 x 1.5) = -480 and
# -360; level 7 is stretched here, so the expected picture is the painter's own paint at that
# destination. Then three notches toward the screen top, the last with Alt held (which Qt turns
# into a horizontal delta): level 45, 2^7.5 x 1.5 device pixels per unit, where level 8 shows.
if first_picture 1.5 948x714 paint 192 -480 -360; then
  xdotool mousemove --window "$m" 300 300 click 4 click 4 keydown alt click 4 keyup alt
  view_checks ratio-1.5-zoomed 1.5 948x714 paint \
    "$(awk 'BEGIN { printf "%.17g", 2 ^ (45 / 6) * 1.5 }')" -480 -360
  stop_app 1.5
fi

finish
