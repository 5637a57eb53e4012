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

binary=$1
expected_picture=$2
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
failures=0
passes=0

cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    passes=$((passes + 1))
    echo "ok   $1"
  else
    failures=$((failures + 1))
    echo "FAIL $1: expected '$2', got '$3'"
  fi
}

pixels_differing() {
  compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# A screen wide enough for both set windows side by side at ratio 2, so that nothing has to move
# them over each other. No reset when a program's last connection closes: the next program
# would race with the server's reset.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2880x1200x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
exec 3>&-
if [[ ! -s "$work/display" ]]; then
  echo "FAIL Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

mandelbrot="マンデルブロ集合　　Ver.2015.04.01"
colour="色調整"

window_of() {  # window id of the program's window with this exact caption
  xdotool search --all --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n1
}

m=""  # the Mandelbrot window of the running program

# start_app RATIO: starts the program at that ratio and moves the colour window, which starts
# over the Mandelbrot window's lower right corner, out of the way.
start_app() {
  local ratio=$1 c=""
  QT_SCALE_FACTOR=$ratio "$binary" >"$work/app-$ratio.log" 2>&1 &
  app_pid=$!
  m=""
  for _ in $(seq 600); do  # up to 30 s: sanitizer builds on a loaded machine start slowly
    m=$(window_of "$mandelbrot")
    c=$(window_of "$colour")
    [[ -n "$m" && -n "$c" ]] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -z "$m" || -z "$c" ]]; then
    check "ratio $ratio: windows appear" yes no
    cat "$work/app-$ratio.log"
    return 1
  fi
  xdotool windowmove "$c" 2300 1000
}

stop_app() {
  local ratio=$1 status
  kill -TERM "$app_pid"
  wait "$app_pid"
  status=$?
  app_pid=""
  check "ratio $ratio: clean shutdown" 0 "$status"
  [[ $status -ne 0 ]] && cat "$work/app-$ratio.log"
}

# expect NAME RATIO WIDTHxHEIGHT MODE SCALE LEFT TOP: the picture the Mandelbrot window should
# show, a view in device pixels, computed into $work/NAME.png.
expect() {
  local name=$1 size=$3
  "$expected_picture" "$4" "$5" "$6" "$7" "${size%x*}" "${size#*x}" "$work/$1.png"
  check "$name: expected picture made" 0 "$?"
}

# check_screen NAME RATIO: the Mandelbrot window on screen shows $work/NAME.png, once its
# picture has come. The read-out panels lie over the picture: the same box, logical (15, 15) to
# (114, 82) with a pixel to spare around the three panels, is blanked in both pictures.
check_screen() {
  local name=$1 ratio=$2 box differing="no capture"
  box=$(awk -v r="$ratio" 'function ceil(x) { return x == int(x) ? x : int(x) + 1 }
        BEGIN { print int(15 * r) "," int(15 * r) " " ceil(114 * r) - 1 "," ceil(82 * r) - 1 }')
  convert "$work/$name.png" -fill magenta -draw "rectangle $box" "$work/expected-masked.png"
  for _ in $(seq 150); do  # the picture completes within a second; up to 45 s when loaded
    if import -window "$m" "$work/screen.png" 2>/dev/null; then
      convert "$work/screen.png" -fill magenta -draw "rectangle $box" "$work/screen-masked.png"
      differing=$(pixels_differing "$work/expected-masked.png" "$work/screen-masked.png")
      [[ "$differing" == "0" ]] && break
    fi
    sleep 0.3
  done
  check "$name: picture on screen equals the expected one (pixels differing)" 0 "$differing"
}

# check_copy NAME SIZE: Ctrl+C in the Mandelbrot window puts $work/NAME.png on the clipboard.
check_copy() {
  local name=$1 size=$2 copied="" compared="nothing copied"
  xdotool windowfocus --sync "$m" key ctrl+c
  for _ in $(seq 50); do
    if xclip -selection clipboard -t image/png -o >"$work/copied.png" 2>"$work/xclip.log"; then
      copied=$(identify -format '%wx%h' "$work/copied.png" 2>/dev/null) && break
    fi
    sleep 0.2
  done
  check "$name: copied picture in device pixels" "$size" "${copied:-$(cat "$work/xclip.log")}"
  [[ -n "$copied" ]] && compared=$(pixels_differing "$work/$name.png" "$work/copied.png")
  check "$name: copied picture equals the expected one (pixels differing)" 0 "$compared"
}

window_size() {
  xwininfo -id "$m" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}

# Ratio 1, as the design has it: the counts of the level-7 canvas, one per client pixel.
if start_app 1; then
  check "ratio 1: Mandelbrot window size" 632x476 "$(window_size)"
  expect ratio-1 1 632x476 counts 128 -320 -240
  check_screen ratio-1 1
  check_copy ratio-1 632x476
  stop_app 1
fi

# Ratio 2: the default view at 256 device pixels per unit, offsets -640, -480: exactly the
# counts of the level-8 canvas, one per device pixel.
if start_app 2; then
  check "ratio 2: Mandelbrot window size" 1264x952 "$(window_size)"
  expect ratio-2 2 1264x952 counts 256 -640 -480
  check_screen ratio-2 2
  check_copy ratio-2 1264x952
  stop_app 2
fi

# Ratio 1.5: 948 x 714 device pixels at 192 per unit, offsets floor(-320 x 1.5) = -480 and
# -360; level 7 is stretched here, so the expected picture is the painter's own paint at that
# destination. Then three notches toward the screen top, the last with Alt held (which Qt turns
# into a horizontal delta): level 45, 2^7.5 x 1.5 device pixels per unit, where level 8 shows.
if start_app 1.5; then
  check "ratio 1.5: Mandelbrot window size" 948x714 "$(window_size)"
  expect ratio-1.5 1.5 948x714 paint 192 -480 -360
  check_screen ratio-1.5 1.5
  xdotool mousemove --window "$m" 300 300 click 4 click 4 keydown alt click 4 keyup alt
  expect ratio-1.5-zoomed 1.5 948x714 paint "$(awk 'BEGIN { printf "%.17g", 2 ^ (45 / 6) * 1.5 }')" -480 -360
  check_screen ratio-1.5-zoomed 1.5
  check_copy ratio-1.5-zoomed 948x714
  stop_app 1.5
fi

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
