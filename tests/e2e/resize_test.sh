#!/usr/bin/env bash
# End-to-end test of set windows of other sizes than the designed one, at device pixel ratios 1
# and 2 (QT_SCALE_FACTOR), on a real X server (Xvfb):
#   - without a window manager, the Mandelbrot window made larger than its designed maximum from
#     outside: the screen and the copy are the default view's picture at the window's full size;
#   - under openbox, the window shrunk and then dragged: the screen and the copy are the picture
#     of the dragged view at the shrunk size, nothing of the picture of the designed size;
#   - without a window manager, the window sized at once to 1920 x 1080 and 3840 x 2160 device
#     pixels at ratio 1 and to 1920 x 1080 logical at ratio 2: the first picture of the default
#     view comes at the designed pace (its eight 100 ms ticks; here within 3 s of the resize, where
#     a pace of one paint a tick took 4.5 s at 1920 x 1080 and 14 s at 3840 x 2160), exact on
#     screen and in the copy.
# Pictures are compared pixel for pixel with those computed from the program's own canvases and
# palette (the view in device pixels: scale 128 r, offsets floor(offset x r)).
#   resize_test.sh path/to/mandelscan path/to/expected_picture
# Every process it starts is stopped by its process id.
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
expected_picture=$2

# Room for a Mandelbrot window of 3840 x 2160 device pixels beside the other two windows.
start_xvfb 5400x2300

m=""  # the Mandelbrot window of the running program

# start_app RATIO [LEFT]: starts the program at that ratio and moves the Julia and colour windows
# out of the Mandelbrot window's way, to x LEFT (2100 unless given), whatever size it takes.
start_app() {
  local ratio=$1 left=${2:-2100}
  QT_SCALE_FACTOR=$ratio "$binary" >"$work/app-$ratio.log" 2>&1 &
  app_pid=$!
  m=""
  if ! wait_on_program shows "$mandelbrot" "$julia" "$colour"; then
    check "ratio $ratio: windows appear" yes no
    cat "$work/app-$ratio.log"
    return 1
  fi
  m=$(window_of "$mandelbrot")
  xdotool windowmove "$(window_of "$julia")" "$left" 0
  xdotool windowmove "$(window_of "$colour")" "$left" 1400
}

# resize_to RATIO WIDTH HEIGHT: the Mandelbrot window's client area to WIDTH x HEIGHT logical
# pixels, as a user or a window manager sizes it; fails when it does not get that size.
resize_to() {
  local size
  size=$(awk -v r="$1" -v w="$2" -v h="$3" 'BEGIN { print w * r "x" h * r }')
  xdotool windowsize "$m" "${size%x*}" "${size#*x}"
  wait_for 50 client_size_is "$size"
  check "ratio $1: Mandelbrot window resized to ${2}x$3 logical pixels" "$size" "$(client_size "$m")"
  [[ "$(client_size "$m")" == "$size" ]]
}
client_size_is() { [[ "$(client_size "$m")" == "$1" ]]; }

# The counts of level 7 (ratio 1) or 8 (ratio 2): one per device pixel.
level_scale() { awk -v r="$1" 'BEGIN { print 128 * r }'; }
device() { awk -v r="$1" -v v="$2" 'BEGIN { v *= r; print v == int(v) ? v : (v < 0 ? int(v) - 1 : int(v) + 1) }'; }

# sized_views NAME KIND WIDTH HEIGHT LEFT TOP [INPUT]: at ratios 1 and 2, the (KIND) Mandelbrot
# window sized WIDTH x HEIGHT logical pixels, INPUT RATIO run, and then the view at offsets
# LEFT, TOP (logical, scaled by the ratio) of level 7 or 8 on screen and in the copy.
sized_views() {
  local name=$1 kind=$2 width=$3 height=$4 left=$5 top=$6 input=${7:-} ratio size
  for ratio in 1 2; do
    start_app "$ratio" || continue
    if resize_to "$ratio" "$width" "$height"; then
      [[ -n "$input" ]] && "$input" "$ratio"
      size="$(device "$ratio" "$width")x$(device "$ratio" "$height")"
      view_checks "$name-$ratio" "$ratio" "$size" counts "$(level_scale "$ratio")" \
        "$(device "$ratio" "$left")" "$(device "$ratio" "$top")"
    fi
    stop_program "ratio $ratio, $kind window: clean shutdown" "$work/app-$ratio.log"
  done
}
# drag RATIO: a drag by (-37, -23) logical pixels, which moves the view by (37, 23).
drag() {
  xdotool mousemove --window "$m" "$(device "$1" 200)" "$(device "$1" 150)" mousedown 1 \
    mousemove --window "$m" "$(device "$1" 180)" "$(device "$1" 140)" \
    mousemove --window "$m" "$(device "$1" 163)" "$(device "$1" 127)" mouseup 1
}

# large_first_picture RATIO WIDTH HEIGHT: the program started at RATIO and its Mandelbrot window
# sized at once to WIDTH x HEIGHT logical pixels; its first picture of the default view, exact,
# comes within 3 s of the resize: the program is idle by then, every view complete.
large_first_picture() {
  local ratio=$1 width=$2 height=$3 start elapsed size
  start_app "$ratio" 4100 || return
  start=$(date +%s%N)
  if resize_to "$ratio" "$width" "$height"; then
    # shellcheck disable=SC2119  # until_idle without a command to run at each poll
    until_idle
    elapsed=$((($(date +%s%N) - start) / 1000000))
    check "ratio $ratio, ${width}x$height: first picture within 3 s of the resize" yes \
      "$( ((elapsed < 3000)) && echo yes || echo "no, $elapsed ms")"
    size="$(device "$ratio" "$width")x$(device "$ratio" "$height")"
    view_checks "first-$ratio-$width" "$ratio" "$size" counts "$(level_scale "$ratio")" \
      "$(device "$ratio" -320)" "$(device "$ratio" -240)"
  fi
  stop_program "ratio $ratio, ${width}x$height window: clean shutdown" "$work/app-$ratio.log"
}

# Larger than designed, without a window manager to hold the window to its maximum.
sized_views large larger 900 700 -320 -240
large_first_picture 1 1920 1080
large_first_picture 1 3840 2160
large_first_picture 2 1920 1080
# Shrunk under a window manager, then dragged: offsets (-283, -217).
start_openbox
sized_views dragged shrunk 400 300 -283 -217 drag

finish
