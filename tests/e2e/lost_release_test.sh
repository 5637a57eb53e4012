#!/usr/bin/env bash
# End-to-end test: a drag whose button release never reaches the window, under a real window
# manager (openbox on Xvfb).
#   lost_release_test.sh path/to/mandelscan
# In each set window, with the left and the middle button: press, drag, then minimise the window
# or switch to another desktop and let the button go there. Back in the window, a bare pointer
# move pans nothing and the right button opens the menu at once. A release lost in the
# Mandelbrot window picks no Julia constant: the Julia picture stays as it was.
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"

start_xvfb 1440x900
start_openbox
xdotool set_num_desktops 2
start_program "$1"

view() {  # view WINDOW OUT.png: the part of the picture that no read-out covers
  import -window "$1" "$work/view-full.png" && convert "$work/view-full.png" -crop 360x280+100+100 +repage "$2"
}

back_in_view() {  # back_in_view CAPTION: mapped, in the normal state, on the current desktop
  state_is "$1" Normal && [[ -n "$(window_of "$1")" ]]
}

settle_view() {  # settle_view WINDOW OUT.png: the view once the program has come to rest
  # shellcheck disable=SC2119  # until_idle without a command to run at each poll
  until_idle || give_up "the program did not come to rest" "$work/app.log"
  settled "$1" "$work/settled.png" 0.2 || give_up "the picture of $1 did not settle"
  view "$1" "$2"
}

for caption in "$mandelbrot" "$julia"; do
  for button in 1 2; do
    for loss in minimise desktop; do
      name="$([[ $caption == "$mandelbrot" ]] && echo Mandelbrot || echo Julia), button $button, $loss"
      w=$(window_of "$caption")
      j=$(window_of "$julia")
      settle_view "$j" "$work/julia-before.png"
      xdotool mousemove --window "$w" 300 240 mousedown "$button"
      xdotool mousemove --window "$w" 340 260
      if [[ $loss == minimise ]]; then
        xdotool windowminimize "$w"
        wait_for 50 state_is "$caption" Iconic || give_up "$name: the window did not minimise"
        xdotool mouseup "$button"
        wmctrl -i -a "$(printf '0x%x' "$w")"
      else
        xdotool set_desktop 1
        wait_for 50 test -z "$(window_of "$caption")" || give_up "$name: the desktop did not change"
        xdotool mouseup "$button"
        xdotool set_desktop 0
      fi
      wait_for 50 back_in_view "$caption" || give_up "$name: the window did not come back"
      w=$(window_of "$caption")
      settle_view "$w" "$work/dragged.png"

      xdotool mousemove --window "$w" 200 150
      xdotool mousemove --window "$w" 250 200
      settle_view "$w" "$work/moved.png"
      check "$name: a bare move afterwards pans nothing" "0" \
        "$(pixels_differing "$work/dragged.png" "$work/moved.png")"

      xdotool click 3
      opened=no
      wait_for 50 menu_open && opened=yes
      check "$name: the right button opens the menu at once" "yes" "$opened"
      xdotool key Escape
      wait_for 50 menu_closed

      if [[ $caption == "$mandelbrot" ]]; then
        settle_view "$j" "$work/julia-after.png"
        check "$name: no Julia constant picked" "0" \
          "$(pixels_differing "$work/julia-before.png" "$work/julia-after.png")"
      fi
    done
  done
done

# A real release after all that still picks the constant.
settle_view "$(window_of "$julia")" "$work/julia-before.png"
xdotool mousemove --window "$(window_of "$mandelbrot")" 224 240 click 1
settled_after "$(window_of "$julia")" "$work/settled.png" "$work/view-full.png" >/dev/null
view "$(window_of "$julia")" "$work/julia-after.png"
check "a real release picks a Julia constant" "yes" \
  "$([[ "$(pixels_differing "$work/julia-before.png" "$work/julia-after.png")" != 0 ]] && echo yes || echo no)"

stop_program "the program ends cleanly"
finish
