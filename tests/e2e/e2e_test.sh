#!/usr/bin/env bash
# End-to-end test: the real program on a real X server (Xvfb), driven with xdotool.
#   e2e_test.sh path/to/mandelscan [screenshot.png]
# Checks the three windows (captions, positions, sizes), that a click in the Mandelbrot window
# changes the Julia picture, that the wheel zooms, and that Copy puts a 632 x 476 image on the
# clipboard. Every process it starts is stopped by its process id.
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
screenshot_out=${2:-}

start_xvfb 1440x900
start=$(date +%s.%N)
start_program "$binary"
shown=$(date +%s.%N)
echo "windows shown after $(echo "$shown - $start" | bc) s"

geometry() {  # "x,y wxh" of a window
  xdotool getwindowgeometry "$1" | awk '/Position/ {p=$2} /Geometry/ {g=$2} END {print p " " g}'
}

m=$(window_of "$mandelbrot")
j=$(window_of "$julia")
c=$(window_of "$colour")
check "Mandelbrot window" "90,50 632x476" "$(geometry "$m")"
check "Julia window" "740,50 632x476" "$(geometry "$j")"
check "colour window" "480,460 255x74" "$(geometry "$c")"

differs() {  # yes when at least 1000 pixels differ
  local n
  n=$(pixels_differing "$1" "$2")
  [[ "$n" =~ ^[0-9]+$ && "$n" -gt 1000 ]] && echo yes || echo "no ($n pixels differ)"
}

settled "$j" "$work/julia-before.png"
settled "$m" "$work/mandelbrot-before.png"

# A click at client (224, 240) makes -0.75 + 0i the Julia constant.
xdotool mousemove --window "$m" 224 240 click 1
settled_after "$j" "$work/julia-after.png" "$work/julia-before.png"
check "click changes the Julia picture" "yes" "$(differs "$work/julia-before.png" "$work/julia-after.png")"

# Two wheel notches toward the screen top zoom in.
xdotool mousemove --window "$m" 300 300 click 4 click 4
settled_after "$m" "$work/mandelbrot-zoomed.png" "$work/mandelbrot-before.png"
check "wheel zooms the Mandelbrot picture" "yes" "$(differs "$work/mandelbrot-before.png" "$work/mandelbrot-zoomed.png")"

# Copy through the pop-up menu: its second item.
menu_item "$m" 2
check "Copy puts a 632x476 picture on the clipboard" "632x476" "$(clipboard_picture "$work/copied.png")"

if [[ -n "$screenshot_out" ]]; then
  import -window root -crop 1392x540+0+0 "$screenshot_out"
fi

kill -0 "$app_pid" 2>/dev/null
check "program still running" "0" "$?"

stop_program "clean shutdown"

finish
