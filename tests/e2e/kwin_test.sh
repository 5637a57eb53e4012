#!/usr/bin/env bash
# End-to-end test in a KDE Plasma Wayland session: the real KWin (virtual output, with XWayland)
# at the given scale, the program started as the session starts it (both DISPLAY and
# WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=KDE, no QT_QPA_PLATFORM).
# Screenshots through org.kde.KWin.ScreenShot2, input through KWin's fake-input protocol,
# windows, focus and stacking read through a KWin script.
#   kwin_test.sh path/to/mandelscan path/to/expected_picture path/to/kwin_input SCALE [x11]
# With x11 the program runs on XWayland instead (QT_QPA_PLATFORM=xcb), where KWin 5 hides a
# utility window while another application is active: only the colour window's ways back are
# checked (and on KWin 6.3, which hides none, that it stays shown then).
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/sessions_lib.sh"

binary=$1
expected_picture=$2
kwin_input=$3
scale=$4
socket=mandelscan-kwin-$$

session_folders
# KWin 6 keeps each output's mode and scale in kwinoutputconfig.json and gives an output it does
# not find there scale 1, at --width x --height times the scale: the virtual output is described
# there as KDE's display settings save it. KWin 5 takes the scale from its command line and
# reads no such file.
mode_width=$(awk -v s="$scale" 'BEGIN { printf "%.0f", 1600 * s }')
mode_height=$(awk -v s="$scale" 'BEGIN { printf "%.0f", 900 * s }')
cat >"$XDG_CONFIG_HOME/kwinoutputconfig.json" <<OUTPUTS
[
  {"name": "outputs", "data": [
    {"connectorName": "Virtual-0", "mode": {"width": $mode_width, "height": $mode_height,
     "refreshRate": 60000}, "scale": $scale, "transform": "Normal", "overscan": 0,
     "rgbRange": "Automatic", "vrrPolicy": "Never"}]},
  {"name": "setups", "data": [
    {"lidClosed": false, "outputs": [
      {"enabled": true, "outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}]}
]
OUTPUTS
start_bus DBUS_SESSION_BUS_ADDRESS
# The packaged binary carries file capabilities, which a container refuses: run a plain copy.
cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
# KWin starts a "session" program once Wayland and XWayland are up: it tells the test the
# display names, as a session's programs get them, and ends (KWin runs on without it).
cat >"$work/session.sh" <<SESSION
#!/bin/sh
env >"$work/session.env.part" && mv "$work/session.env.part" "$work/session.env"
SESSION
chmod +x "$work/session.sh"
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
  "$work/kwin_wayland" --virtual --width 1600 --height 900 --scale "$scale" --xwayland \
  --socket "$socket" --no-lockscreen --no-global-shortcuts --no-kactivities "$work/session.sh" \
  >"$work/kwin.log" 2>&1 &
pids+=($!)
wait_for 600 test -s "$work/session.env" || give_up "KWin did not start" "$work/kwin.log"
export DISPLAY
DISPLAY=$(sed -n 's/^DISPLAY=//p' "$work/session.env")
unset XAUTHORITY

# KWin 6 gives screenshots only when it composites with OpenGL, which a machine without a GPU
# does not have.
screenshots=yes
kwin_major=$("$work/kwin_wayland" --version | grep -o '[0-9][0-9]*' | head -n1)
if ((kwin_major >= 6)) && ! "$python" "$here/kwin_session.py" can-shoot; then screenshots=no; fi
# A KWin script whose output never comes (an error in it, KWin gone) would leave every later
# poll waiting in vain: the test ends at once, with what KWin logged on the script. The script
# runs in a subshell often ($(windows)): the signal has the test's own shell end it.
trap 'give_up "KWin ran no script of the test" "$work/kwin-script.err"' USR1
kwin_script() {
  "$python" "$here/kwin_session.py" "$@" 2>"$work/kwin-script.err" || { kill -USR1 $$; return 1; }
}
windows() { kwin_script windows "$work/kwin.log" "$app_pid"; }
screenshot() { "$python" "$here/kwin_session.py" shot "$1"; }
send() { WAYLAND_DISPLAY=$socket "$kwin_input" "$@"; }
close_window() { kwin_script close "$work/kwin.log" "$app_pid" "$1"; }
move_window() { kwin_script move "$work/kwin.log" "$app_pid" "$@"; }
minimize_window() { kwin_script minimize "$work/kwin.log" "$app_pid" "$1"; }
((kwin_major >= 6)) && activation_keeps_place=yes
source "$here/session_checks.sh"

# A poll of KWin's windows is a script run through KWin, a tenth of a second or more: each wait
# is bounded by the clock (30 s, as for the other tests), not by a count of polls, and one still
# waiting when the test's time is nearly up (ctest stops it at 300 s) ends the test, naming
# what it waited for. (SECONDS counts from the script's start.)
test_deadline=270
wait_on_program() {  # wait_on_program COMMAND...
  local deadline=$((SECONDS + 30))
  ((deadline < test_deadline)) || deadline=$test_deadline
  until "$@"; do
    kill -0 "$app_pid" 2>/dev/null || return 1
    if ((SECONDS >= deadline)); then
      ((SECONDS < test_deadline)) ||
        give_up "the test's $test_deadline s are up, still waiting for: $*"
      return 1
    fi
    sleep 0.05
  done
}

# KEEP=FOLDER keeps the scratch folder (logs, screenshots) for a look after a failure.
at_exit() { [[ -n "${KEEP:-}" ]] && cp -r "$work" "$KEEP"; }
# another_application_active: a click in another program's window, which KWin then activates.
another_application_active() {
  xmessage -geometry "+$(x_pixels 1300)+$(x_pixels 80)" "another application" \
    >"$work/xmessage.log" 2>&1 &
  pids+=($!)
  wait_for 100 xdotool search --onlyvisible --name '^xmessage$' >/dev/null ||
    echo "info: xmessage did not appear"
  send move 1320 95 wait 200 click left
}

if [[ "${5:-}" == x11 ]]; then
  # XWayland's pixels to a logical one: 1 where KWin scales X11 clients up itself (KWin 5's
  # default), the output's scale where they scale themselves (KWin 6's). There a Plasma session
  # gives them Xft.dpi, 96 times that scale, in the X resources (KDE's display settings keep it
  # in the font settings, and the session's start loads it with xrdb), and Qt draws at it.
  x_scale=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1] / 1600 }')
  x_pixels() { awk -v v="$1" -v s="$x_scale" 'BEGIN { printf "%.0f", v * s }'; }
  [[ -n "$x_scale" ]] || give_up "xdpyinfo told no size of XWayland's screen"
  echo "info: KDE X11: $x_scale XWayland pixels to a logical one"
  if [[ "$x_scale" != 1 ]]; then
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$(x_pixels 96)"
  fi
  (export QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
   exec "$binary") >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_on_program three_windows || give_up "the three windows did not appear" "$work/app.log"
  windows >"$work/windows.txt"
  platform=$(snapshot=$(<"$work/windows.txt"); line_of "${mandelbrot%%　*}" | cut -d'|' -f3)
  # The checks below are of X11 windows: with others they could only wait in vain.
  [[ "$platform" == x11 ]] || give_up "KDE X11: program on XWayland: KWin reports the Mandelbrot \
window as '$platform', not x11; its windows:" "$work/windows.txt"
  check "KDE X11: program on XWayland" x11 "$platform"
  wait_on_program has_focus "${mandelbrot%%　*}"
  windows | sed 's/^/info: window /'
  check "KDE X11: focus at start in the Mandelbrot window" focus "$(focus_of "${mandelbrot%%　*}")"
  colour_recall_checks "KDE X11" "$julia"
  # KWin 5 hides a utility window while another application is active; KWin 6.3 has no such
  # setting and leaves it shown, which is then what the user sees.
  hides=$(kwin_script option "$work/kwin.log" hideUtilityWindowsForInactive)
  echo "info: KDE X11: KWin's hideUtilityWindowsForInactive: $hides"
  if [[ "$hides" == true ]]; then
    colour_recall_checks "KDE X11, another application active" "$julia" another_application_active
  else
    another_application_active
    program_inactive() { [[ "$(windows)" != *"|focus|"* ]]; }
    wait_on_program program_inactive
    snapshot=$(windows)
    window_list | sed 's/^/info: another application active: /'
    check "KDE X11: another application takes the focus" "" "$(grep '|focus|' <<<"$snapshot")"
    check "KDE X11: ... the colour window stays shown" "-" "$(line_of "$colour" | cut -d'|' -f5)"
    check "KDE X11: ... above the Mandelbrot window" yes "$(above "$colour" "${mandelbrot%%　*}")"
    snapshot=""
  fi
else
  run_session_checks KDE "$scale"
fi
finish
