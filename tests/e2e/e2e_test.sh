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

# Captures window $1 into $2 once its picture has settled: unchanged over 1.5 s (a new picture
# appears all at once after up to eight 100 ms ticks, later on a loaded machine).
settled() {
  local previous="$work/settle-previous.png" same=0
  import -window "$1" "$previous"
  for _ in $(seq 200); do
    sleep 0.3
    import -window "$1" "$2"
    if [[ "$(compare -metric AE "$previous" "$2" null: 2>&1 | cut -d' ' -f1)" == "0" ]]; then
      same=$((same + 1))
      ((same >= 5)) && return 0
    else
      same=0
      cp "$2" "$previous"
    fi
  done
  return 1
}

pixels_differing() {
  compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

differs() {  # yes when at least 1000 pixels differ
  local n
  n=$(pixels_differing "$1" "$2")
  [[ "$n" =~ ^[0-9]+$ && "$n" -gt 1000 ]] && echo yes || echo "no ($n pixels differ)"
}

settled "$j" "$work/julia-before.png"
settled "$m" "$work/mandelbrot-before.png"

# A click at client (224, 240) makes -0.75 + 0i the Julia constant.
xdotool mousemove --window "$m" 224 240 click 1
settled "$j" "$work/julia-after.png"
check "click changes the Julia picture" "yes" "$(differs "$work/julia-before.png" "$work/julia-after.png")"

# Two wheel notches toward the screen top zoom in.
xdotool mousemove --window "$m" 300 300 click 4 click 4
settled "$m" "$work/mandelbrot-zoomed.png"
check "wheel zooms the Mandelbrot picture" "yes" "$(differs "$work/mandelbrot-before.png" "$work/mandelbrot-zoomed.png")"

# Copy through the pop-up menu: right button, second item.
xdotool mousemove --window "$m" 400 300 click 3
sleep 0.5
xdotool key Down Down Return
copied=""
for _ in $(seq 50); do
  if xclip -selection clipboard -t image/png -o >"$work/copied.png" 2>"$work/xclip.log"; then
    copied=$(identify -format '%wx%h' "$work/copied.png" 2>/dev/null) && break
  fi
  sleep 0.2
done
check "Copy puts a 632x476 picture on the clipboard" "632x476" "${copied:-$(cat "$work/xclip.log")}"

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
