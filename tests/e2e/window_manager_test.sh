#!/usr/bin/env bash
# End-to-end test: the real program under a real X window manager (openbox on Xvfb).
#   window_manager_test.sh path/to/mandelscan
# Checks where the window manager's frames land, that the focus starts in the Mandelbrot window
# (Ctrl+C copies its picture), that the colour window has a fixed size and no maximise action and
# stays above the Mandelbrot window, that windows closed or minimised through the window manager
# come back through the menu or a click, and that closing the Mandelbrot window ends the program
# with status 0.
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"

start_xvfb 1440x900
start_openbox
start_program "$1"

# Frames (1 pixel borders, a title bar) start at the designed positions.
check "Mandelbrot frame at its designed position" "90,50" "$(frame_geometry "$mandelbrot" | cut -d' ' -f1)"
check "Julia frame at its designed position" "740,50" "$(frame_geometry "$julia" | cut -d' ' -f1)"
check "colour frame at its designed position" "480,460" "$(frame_geometry "$colour" | cut -d' ' -f1)"
m=$(window_of "$mandelbrot")
c=$(window_of "$colour")
check "client sizes" "632x476 632x476 255x74" "$(for n in "$mandelbrot" $julia $colour; do
  client_size "$(window_of "$n")"
done | paste -sd' ')"

mandelbrot_active() { [[ "$(active_window)" == "$(printf '0x%x' "$(window_of "$mandelbrot")")" ]]; }
wait_for 50 mandelbrot_active
check "focus starts in the Mandelbrot window" "$(printf '0x%x' "$m")" "$(active_window)"

# The colour window: no resizing or maximising offered, marked as a child of the Mandelbrot
# window, kept above.
actions=$(xprop -id "$c" _NET_WM_ALLOWED_ACTIONS)
check "colour window cannot be maximised" "no" "$([[ $actions == *MAXIMIZE* ]] && echo yes || echo no)"
check "colour window cannot be resized" "no" "$([[ $actions == *RESIZE* ]] && echo yes || echo no)"
check "colour window is a child of the Mandelbrot window" "$(printf '0x%x' "$m")" \
  "$(xprop -id "$c" WM_TRANSIENT_FOR | awk '{print $5}')"
check "colour window has no taskbar entry" "_NET_WM_WINDOW_TYPE_UTILITY" \
  "$(xprop -id "$c" _NET_WM_WINDOW_TYPE | awk '{print $3}' | tr -d ,)"

# Ctrl+C right after start copies the Mandelbrot picture: compare a part that no panel and no
# other window covers, once the picture is complete (it changes no more).
picture_part() {  # picture_part SOURCE.png OUT.png
  convert "$1" -crop 360x280+100+100 +repage "$2"
}
settled "$m" "$work/mandelbrot.png" 0.2 150  # unchanged over 1 s
xdotool key ctrl+c
copied=no
clipboard_picture "$work/copied.png" >/dev/null && copied=yes
picture_part "$work/mandelbrot.png" "$work/a.png"
[[ $copied == yes ]] && picture_part "$work/copied.png" "$work/b.png"
check "Ctrl+C at start copies the Mandelbrot picture" "0" \
  "$(if [[ $copied == yes ]]; then pixels_differing "$work/a.png" "$work/b.png"; else echo "nothing copied"; fi)"

# A click in the Mandelbrot window raises it, yet the colour window stays above it.
xdotool mousemove --window "$m" 224 240 click 1
mandelbrot_raised() { [[ "$(above "$(window_of "$mandelbrot")" "$(window_of "$julia")")" == yes ]]; }
wait_for 30 mandelbrot_raised
check "a click raises the Mandelbrot window over the Julia window" "yes" \
  "$(above "$(window_of "$mandelbrot")" "$(window_of "$julia")")"
check "colour window above the Mandelbrot window after a click in it" "yes" \
  "$(above "$(window_of "$colour")" "$(window_of "$mandelbrot")")"

# Closing through the window manager hides; a click brings the Julia window back, at its place.
j=$(window_of "$julia")
wmctrl -i -c "$(printf '0x%x' "$j")"
wait_for 50 state_is "$julia" Withdrawn
check "closing the Julia window hides it" "Withdrawn" "$(wm_state "$julia")"
xdotool mousemove --window "$m" 300 240 click 1
wait_for 50 state_is "$julia" Normal
check "a click shows the closed Julia window again" "Normal" "$(wm_state "$julia")"
check "at its designed position" "740,50" "$(frame_geometry "$julia" | cut -d' ' -f1)"
check "without taking the focus" "$(printf '0x%x' "$(window_of "$mandelbrot")")" "$(active_window)"

# Minimised, the Julia window comes back at the next click, in front.
xdotool windowminimize "$(window_of "$julia")"
wait_for 50 state_is "$julia" Iconic
check "the Julia window minimises" "Iconic" "$(wm_state "$julia")"
xdotool mousemove --window "$(window_of "$mandelbrot")" 320 240 click 1
wait_for 50 state_is "$julia" Normal
check "a click restores the minimised Julia window" "Normal" "$(wm_state "$julia")"
check "in front of the Mandelbrot window" "yes" \
  "$(above "$(window_of "$julia")" "$(window_of "$mandelbrot")")"

# The colour window: closed, the menu brings it back.
wmctrl -i -c "$(printf '0x%x' "$(window_of "$colour")")"
wait_for 50 state_is "$colour" Withdrawn
check "closing the colour window hides it" "Withdrawn" "$(wm_state "$colour")"
colour_menu_until "$mandelbrot" Normal
check "the menu shows the closed colour window again" "Normal" "$(wm_state "$colour")"
check "at its designed position" "480,460" "$(frame_geometry "$colour" | cut -d' ' -f1)"
check "above the Mandelbrot window" "yes" "$(above "$(window_of "$colour")" "$(window_of "$mandelbrot")")"

# Minimised, the menu of either set window restores it. (openbox minimises a child window with
# its parent, so the Mandelbrot window may be minimised too: the Julia window's menu is used.)
xdotool windowminimize "$(window_of "$colour")"
wait_for 50 state_is "$colour" Iconic
check "the colour window minimises" "Iconic" "$(wm_state "$colour")"
colour_menu_until "$julia" Normal
check "the menu restores the minimised colour window" "Normal" "$(wm_state "$colour")"
wait_for 50 state_is "$mandelbrot" Normal
check "the Mandelbrot window is back too" "Normal" "$(wm_state "$mandelbrot")"
check "the colour window above the Mandelbrot window" "yes" \
  "$(above "$(window_of "$colour")" "$(window_of "$mandelbrot")")"

# Minimised at once after the menu brought it back, it stays minimised: the program's second
# look a second after the menu leaves alone a window the window manager has shown.
menu_item "$(window_of "$julia")" 1
xdotool windowminimize "$(window_of "$colour")"
wait_for 50 state_is "$colour" Iconic
sleep 1.5
check "minimised right after the menu, the colour window stays minimised" "Iconic" "$(wm_state "$colour")"
colour_menu_until "$julia" Normal
wait_for 50 state_is "$mandelbrot" Normal
check "and the menu brings both back" "Normal Normal" "$(wm_state "$colour") $(wm_state "$mandelbrot")"

# Closing the Mandelbrot window through the window manager ends the program cleanly.
wmctrl -i -c "$(printf '0x%x' "$(window_of "$mandelbrot")")"
ended=no
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || { ended=yes; break; }
  sleep 0.1
done
check "closing the Mandelbrot window ends the program" "yes" "$ended"
if [[ $ended == yes ]]; then
  wait "$app_pid"
  status=$?
  app_pid=""
  check "with status 0" "0" "$status"
  [[ $status -ne 0 ]] && cat "$work/app.log"
fi

finish
