#!/usr/bin/env bash
# End-to-end test: the real program on a real X server (Xvfb), driven with xdotool.
#   e2e_test.sh path/to/mandelscan [screenshot.png]
# Checks the three windows (captions, positions, sizes), that a click in the Mandelbrot window
# changes the Julia picture, that the wheel zooms, and that Copy puts a 632 x 476 image on the
# clipboard. Every process it starts is stopped by its process id.
set -uo pipefail

binary=$1
screenshot_out=${2:-}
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

# Xvfb picks a free display and reports it on the given descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
exec 3>&-
if [[ ! -s "$work/display" ]]; then
  echo "FAIL Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

start=$(date +%s.%N)
"$binary" >"$work/app.log" 2>&1 &
app_pid=$!

window_of() {  # window id of the program's window with this exact caption
  xdotool search --all --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n1
}

mandelbrot="マンデルブロ集合　　Ver.2015.04.01"
julia="ジュリア集合"
colour="色調整"
found=no
for _ in $(seq 600); do  # up to 30 s: sanitizer builds on a loaded machine start slowly
  if [[ -n "$(window_of "$mandelbrot")" && -n "$(window_of "$julia")" && -n "$(window_of "$colour")" ]]; then
    found=yes
    break
  fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.05
done
shown=$(date +%s.%N)
if [[ $found != yes ]]; then
  echo "FAIL the three windows did not appear"
  cat "$work/app.log"
  echo "$passes passed, 1 failed"
  exit 1
fi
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

# The first pictures take eight timer ticks; give them time on a loaded machine.
sleep 2
import -window "$j" "$work/julia-before.png"
import -window "$m" "$work/mandelbrot-before.png"

# A click at client (224, 240) makes -0.75 + 0i the Julia constant.
xdotool mousemove --window "$m" 224 240 click 1
sleep 2
import -window "$j" "$work/julia-after.png"
differ=$(compare -metric AE "$work/julia-before.png" "$work/julia-after.png" null: 2>&1 | cut -d' ' -f1)
check "click changes the Julia picture" "yes" "$([[ "$differ" =~ ^[0-9]+$ && "$differ" -gt 1000 ]] && echo yes || echo "no ($differ pixels differ)")"

# Two wheel notches toward the screen top zoom in.
xdotool mousemove --window "$m" 300 300 click 4 click 4
sleep 2
import -window "$m" "$work/mandelbrot-zoomed.png"
differ=$(compare -metric AE "$work/mandelbrot-before.png" "$work/mandelbrot-zoomed.png" null: 2>&1 | cut -d' ' -f1)
check "wheel zooms the Mandelbrot picture" "yes" "$([[ "$differ" =~ ^[0-9]+$ && "$differ" -gt 1000 ]] && echo yes || echo "no ($differ pixels differ)")"

# Copy through the pop-up menu: right button, second item.
xdotool mousemove --window "$m" 400 300 click 3
sleep 0.5
xdotool key Down Down Return
sleep 0.5
xclip -selection clipboard -t image/png -o >"$work/copied.png" 2>"$work/xclip.log"
check "Copy puts a 632x476 picture on the clipboard" "632x476" \
  "$(identify -format '%wx%h' "$work/copied.png" 2>/dev/null || cat "$work/xclip.log")"

if [[ -n "$screenshot_out" ]]; then
  import -window root -crop 1392x540+0+0 "$screenshot_out"
fi

kill -0 "$app_pid" 2>/dev/null
check "program still running" "0" "$?"

# TERM ends the program like closing its main window: a clean shutdown, exit status 0 (a
# sanitizer build reports leaks or errors through a non-zero status here).
kill -TERM "$app_pid"
wait "$app_pid"
status=$?
app_pid=""
check "clean shutdown" "0" "$status"
[[ $status -ne 0 ]] && cat "$work/app.log"

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
