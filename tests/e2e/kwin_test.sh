#!/usr/bin/env bash
# End-to-end test in a KDE Plasma Wayland session: the real KWin (virtual output, with XWayland)
# at the given scale, the program started as the session starts it (both DISPLAY and
# WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=KDE, no QT_QPA_PLATFORM).
# Screenshots through org.kde.KWin.ScreenShot2, input through KWin's fake-input protocol,
# windows, focus and stacking read through a KWin script.
#   kwin_test.sh path/to/mandelscan path/to/expected_picture path/to/kwin_input SCALE [x11]
# With x11 the program runs on XWayland instead (QT_QPA_PLATFORM=xcb), where KWin hides a utility
# window while another application is active: only the colour window's ways back are checked.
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
((kwin_major >= 6)) && activation_keeps_place=yes
windows() { "$python" "$here/kwin_session.py" windows "$work/kwin.log" "$app_pid"; }
screenshot() { "$python" "$here/kwin_session.py" shot "$1"; }
send() { WAYLAND_DISPLAY=$socket "$kwin_input" "$@"; }
close_window() { "$python" "$here/kwin_session.py" close "$work/kwin.log" "$app_pid" "$1"; }
move_window() { "$python" "$here/kwin_session.py" move "$work/kwin.log" "$app_pid" "$@"; }
minimize_window() { "$python" "$here/kwin_session.py" minimize "$work/kwin.log" "$app_pid" "$1"; }
source "$here/session_checks.sh"

# KEEP=FOLDER keeps the scratch folder (logs, screenshots) for a look after a failure.
at_exit() { [[ -n "${KEEP:-}" ]] && cp -r "$work" "$KEEP"; }
# another_application_active: a click in another program's window, which KWin then activates.
another_application_active() {
  xmessage -geometry +1300+80 "another application" >"$work/xmessage.log" 2>&1 &
  pids+=($!)
  wait_for 100 xdotool search --onlyvisible --name '^xmessage$' >/dev/null ||
    echo "info: xmessage did not appear"
  send move 1320 95 wait 200 click left
}

if [[ "${5:-}" == x11 ]]; then
  (export QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
   exec "$binary") >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_on_program three_windows || give_up "the three windows did not appear" "$work/app.log"
  focus_in_mandelbrot() { [[ "$(line_of "${mandelbrot%%　*}" | cut -d'|' -f4)" == focus ]]; }
  wait_on_program focus_in_mandelbrot
  windows | sed 's/^/info: window /'
  check "KDE X11: program on XWayland" x11 "$(line_of "${mandelbrot%%　*}" | cut -d'|' -f3)"
  check "KDE X11: focus at start in the Mandelbrot window" focus "$(line_of "${mandelbrot%%　*}" | cut -d'|' -f4)"
  colour_recall_checks "KDE X11" "$julia"
  colour_recall_checks "KDE X11, another application active" "$julia" another_application_active
else
  run_session_checks KDE "$scale"
fi
finish
