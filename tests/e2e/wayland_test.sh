#!/usr/bin/env bash
# End-to-end test: the real program as a native Wayland client of a real compositor (weston,
# drawing through its X11 back end into an Xvfb window, so that xdotool can drive its pointer
# and keyboard).
#   wayland_test.sh path/to/mandelscan
# What the compositor holds is read from its own scene graph (weston-debug, enabled by --debug):
# every window with its title, its place and the stacking order. Checks that the three windows
# appear, that the colour window stays above the Mandelbrot window after a click in it, that the
# colour menu command brings the colour window back from behind another window, and that SIGTERM
# ends the program with status 0.
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"

start_xvfb 1600x1000

start_weston x11-backend.so --width=1440 --height=900 --debug
export XDG_RUNTIME_DIR=$weston_runtime WAYLAND_DISPLAY=$weston_socket
# The compositor's window fills the X screen's top-left corner: X and weston coordinates agree.
# weston takes the pointer's window from the X server's enter event: a click is made after the
# pointer has left its window and come back, or weston may not know which window it is over.
# weston 14 finds the window under the pointer only at its next repaint after a motion: a press
# at once goes to no window.
click_at() {  # click_at X Y BUTTON
  xdotool mousemove 1500 950
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool click "$3"
}

# One line per window, top of the stack first: "title|surface id|x1 y1 x2 y2" of its client
# area where the compositor knows it (the opaque part, without the decoration the toolkit draws),
# else of the whole surface.
views() {
  timeout 10 weston-debug scene-graph 2>/dev/null | awk '
    function flush() { if (title != "") print title "|" sid "|" box; title = "" }
    function numbers(line) {
      gsub(/[^0-9]+/, " ", line); sub(/^ /, "", line); sub(/ $/, "", line); return line }
    /View [0-9]+ \(/ { flush() }
    /role xdg_toplevel/ {
      t = $0; sub(/.*top-level window \047/, "", t); sub(/\047 of .*/, "", t)
      s = $0; sub(/.*surface ID /, "", s); sub(/,.*/, "", s)
      title = t; sid = s; box = "" }
    title != "" && /position: / { box = numbers($0) }
    title != "" && /\[opaque: / { box = numbers($0) }
    /^Layer / { flush() }
    END { flush() }'
}
view_of() { views | grep -F "$1|" | head -n1; }
box_of() { view_of "$1" | cut -d'|' -f3; }
position_in_stack() {  # 0 for the topmost window
  views | awk -F'|' -v t="$1" '$1 == t {print NR - 1; exit}'
}
above_in_stack() {  # "yes" when window $1 lies above window $2
  local a b
  a=$(position_in_stack "$1")
  b=$(position_in_stack "$2")
  [[ -n "$a" && -n "$b" && $a -lt $b ]] && echo yes || echo "no ($(views | cut -d'|' -f1 | tr '\n' ','))"
}
inside() {  # inside X Y "x1 y1 x2 y2"
  local x1 y1 x2 y2
  read -r x1 y1 x2 y2 <<<"$3"
  ((x1 <= $1 && $1 < x2 && y1 <= $2 && $2 < y2))
}
free_point() {  # a point of window $1's client area that no window above it covers
  local own others=() line t x y o covered
  own=$(box_of "$1")
  while IFS='|' read -r t _ line; do
    [[ "$t" == "$1" ]] && break
    others+=("$line")
  done < <(views)
  read -r x1 y1 x2 y2 <<<"$own"
  for ((y = y1 + 120; y < y2 - 10; y += 40)); do
    for ((x = x1 + 130; x < x2 - 10; x += 40)); do
      covered=no
      for o in "${others[@]}"; do inside "$x" "$y" "$o" && covered=yes; done
      [[ $covered == no ]] && { echo "$x $y"; return 0; }
    done
  done
  return 1
}
all_three_mapped() {
  local v
  v=$(views)
  [[ "$v" == *"$mandelbrot|"* && "$v" == *"$julia|"* && "$v" == *"$colour|"* ]]
}

# Under the sanitizers, allocations are traced through every library, so that the suppressions
# can name the graphics driver's (see tests/lsan.supp).
asan_options=${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0
(unset DISPLAY; export QT_QPA_PLATFORM=wayland ASAN_OPTIONS=$asan_options; exec "$1") >"$work/app.log" 2>&1 &
app_pid=$!
wait_for 300 all_three_mapped
check "the three windows appear" "$mandelbrot,$julia,$colour" \
  "$(for t in "$mandelbrot" "$julia" "$colour"; do view_of "$t" | cut -d'|' -f1; done | paste -sd,)"
for window_and_size in "$mandelbrot 632x476" "$julia 632x476" "$colour 255x74"; do
  t=${window_and_size% *}
  check "$t: client size" "${window_and_size##* }" \
    "$(box_of "$t" | awk '{print $3 - $1 "x" $4 - $2}')"
done

# A click in the Mandelbrot window: the colour window stays above it.
point=$(free_point "$mandelbrot")
check "part of the Mandelbrot window is uncovered" "yes" "$([[ -n "$point" ]] && echo yes || echo no)"
if [[ -n "$point" ]]; then
  read -r x y <<<"$point"
  click_at "$x" "$y" 1
  sleep 0.5  # the click changes nothing when all is well: give it time to do something wrong
  check "colour window above the Mandelbrot window after a click in it" "yes" \
    "$(above_in_stack "$colour" "$mandelbrot")"
fi

# Put the Julia window over the colour window by clicking it; the colour menu command of the
# Mandelbrot window brings the colour window back on top.
point=$(free_point "$julia")
if [[ -n "$point" ]]; then
  read -r x y <<<"$point"
  click_at "$x" "$y" 1
  julia_above() { [[ "$(above_in_stack "$julia" "$colour")" == yes ]]; }
  wait_for 50 julia_above
fi
check "a click puts the Julia window above the colour window" "yes" "$(above_in_stack "$julia" "$colour")"
point=$(free_point "$mandelbrot")
if [[ -n "$point" ]]; then
  read -r x y <<<"$point"
  click_at "$x" "$y" 3
  menu_open() { timeout 10 weston-debug scene-graph 2>/dev/null | grep -q 'role xdg_popup'; }
  wait_for 50 menu_open
  xdotool key Down Return
fi
colour_on_top() { [[ "$(position_in_stack "$colour")" == 0 ]]; }
wait_for 50 colour_on_top
check "the colour menu command puts the colour window on top" "0" "$(position_in_stack "$colour")"
check "still above the Mandelbrot window" "yes" "$(above_in_stack "$colour" "$mandelbrot")"

kill -0 "$app_pid" 2>/dev/null
check "program still running" "0" "$?"
stop_program "SIGTERM ends the program with status 0"

finish
