#!/usr/bin/env bash
# End-to-end test in a GNOME Wayland session: the real GNOME Shell (headless, with XWayland and
# the session's settings daemon) at scale SCALE (2 unless given), the program started as the
# session starts it (both DISPLAY and WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland,
# XDG_CURRENT_DESKTOP=GNOME, no QT_QPA_PLATFORM). Screenshots through org.gnome.Shell.Screenshot,
# keys through org.gnome.Mutter.RemoteDesktop, the pointer through a virtual device made in the shell,
# windows, focus and stacking read from the shell itself.
#   gnome_test.sh path/to/mandelscan path/to/expected_picture [SCALE]
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/sessions_lib.sh"

binary=$1
expected_picture=$2
scale=${3:-2}
socket=mandelscan-gnome-$$

session_folders
# A shell extension that lets org.gnome.Shell.Eval answer, no notification banners over the
# windows, and no animations (the start-up one can outlast the test on a loaded machine).
mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions" "$XDG_CONFIG_HOME/glib-2.0/settings"
extension=$XDG_DATA_HOME/gnome-shell/extensions/test-access@mandelscan
cp -r "$here/gnome-extension/test-access@mandelscan" "$extension"
# GNOME Shell 45 and later load an extension as an ES module, earlier ones as a script; each
# loads only an extension that names its version.
shell_major=$(gnome-shell --version | grep -o '[0-9][0-9]*' | head -n1)
if ((shell_major < 45)); then mv "$extension/extension-43.js" "$extension/extension.js"
else rm "$extension/extension-43.js"; fi
sed -i "s/\"shell-version\": \[[^]]*\]/\"shell-version\": [\"$shell_major\"]/" "$extension/metadata.json"
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'SETTINGS'
[org/gnome/shell]
enabled-extensions=['test-access@mandelscan']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/notifications]
show-banners=false

[org/gnome/desktop/interface]
enable-animations=false
SETTINGS
# Fractional scales, as a user turns them on (windows are then placed in logical pixels).
fractional=no
[[ "$scale" == *.* ]] && fractional=yes
stage=$scale  # the shell's stage pixels a logical pixel
monitor=3200x1800
# At 1.5 a 3000 x 1800 monitor is 2000 x 1200 logical pixels: the scale is exactly 1.5.
[[ $fractional == yes ]] && stage=1 monitor=3000x1800
[[ $fractional == yes ]] &&
  printf "\n[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n" \
    >>"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
export GSETTINGS_BACKEND=keyfile
start_bus DBUS_SESSION_BUS_ADDRESS
start_bus DBUS_SYSTEM_BUS_ADDRESS  # the shell looks for logind there and dies without a bus

XDG_SESSION_TYPE=wayland gnome-shell --headless --wayland --wayland-display "$socket" \
  --virtual-monitor "$monitor" >"$work/shell.log" 2>&1 &
pids+=($!)
xwayland_named() { grep -q 'Using public X11 display' "$work/shell.log"; }
wait_for 600 xwayland_named || give_up "GNOME Shell did not start" "$work/shell.log"
wait_for 100 test -S "$XDG_RUNTIME_DIR/$socket" || give_up "no Wayland socket" "$work/shell.log"
export DISPLAY
DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/shell.log" | head -n1)
XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
export XAUTHORITY

# The session helper: screenshots, input, Eval and the monitor's scale, one step a line.
mkfifo "$work/to-helper" "$work/from-helper"
"$python" "$here/gnome_session.py" <"$work/to-helper" >"$work/from-helper" 2>"$work/helper.log" &
pids+=($!)
exec 7>"$work/to-helper" 8<"$work/from-helper"  # kept open for every step, subshells included
answer=""
step() {  # step WORDS...: sends a step, sets answer; fails on an error
  echo "$*" >&7 || { answer="the session helper has ended"; return 1; }
  IFS= read -r -t 60 answer <&8 || { answer="no answer"; return 1; }
  [[ "$answer" == ok* ]] || return 1
  answer=${answer#ok }
}
eval_js() {  # eval_js JS: prints Eval's answer without the JSON quotes
  step "eval $1" || { echo "eval failed: $answer" >&2; return 1; }
  local a=$answer
  a=${a#\"}
  echo "${a%\"}"
}
shell_answers() { [[ "$(eval_js '1 + 1')" == 2 ]]; }
wait_for 300 shell_answers || give_up "org.gnome.Shell.Eval does not answer ($answer)" "$work/helper.log"
step scale "$scale" || give_up "no scale $scale: $answer"
echo "info: GNOME: monitor $monitor at scale ${answer#ok }"
# The shell starts in its overview, as after a log-in: the desktop shows once it is closed.
# On a loaded machine the headless shell can stay in its start-up for good (its start-up
# animation waits for a frame that does not come): after 15 s the test ends the start-up itself.
startup_polls=0
overview_closed() {
  local m=global._testMain
  startup_polls=$((startup_polls + 1))
  ((startup_polls == 150)) &&
    eval_js "$m.layoutManager._startingUp && $m.layoutManager._startupAnimationComplete(), 1" >/dev/null
  [[ "$(eval_js "$m.layoutManager._startingUp ? 0 : ($m.overview.hide(), $m.overview.visible || $m.overview.animationInProgress ? 0 : 1)")" == 1 ]]
}
wait_for 900 overview_closed || give_up "the overview stays open: $(eval_js "global._testMain.layoutManager._startingUp") $(eval_js "global._testMain.overview.visible") $answer"

# The settings daemon's XSETTINGS and Xft.dpi for X11 clients, as in a real session.
/usr/libexec/gsd-xsettings >"$work/gsd.log" 2>&1 &
pids+=($!)
dpi_published() { xprop -root RESOURCE_MANAGER 2>/dev/null | grep -q "Xft.dpi:\\\\t$((96 * ${scale%.*}))"; }
wait_for 300 dpi_published || give_up "gsd-xsettings published no Xft.dpi" "$work/gsd.log"

# windows: one line per window of the program, bottom of the stack first (the shell's stage
# holds device pixels at an integer scale):
#   title|client x y w h (logical)|wayland or x11|focus or -|minimized or -
windows() {
  eval_js "global.display.sort_windows_by_stacking(global.get_window_actors().map(a => a.meta_window)).filter(w => w.get_pid() == $app_pid).map(w => { const c = w.frame_rect_to_client_rect(w.get_frame_rect()); return [w.get_title(), [c.x, c.y, c.width, c.height].map(v => v / $stage).join(' '), w.get_client_type() == 0 ? 'wayland' : 'x11', w.has_focus() ? 'focus' : '-', w.minimized ? 'minimized' : '-'].join('|'); }).join(';')" |
    tr ';' '\n'
}
screenshot() { step shot "$1"; }
send() {  # send STEP...: the steps one by one, "move X Y" taking its two numbers along
  while (($#)); do
    case $1 in
      move) step move "$2" "$3" || return 1; shift 3 ;;
      wait) sleep "$(awk -v ms="$2" 'BEGIN { print ms / 1000 }')"; shift 2 ;;
      *) step "$1" "$2" || return 1; shift 2 ;;
    esac
  done
}
# app_windows TITLE: the shell's expression for the program's windows whose title starts so.
app_windows() {
  echo "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == $app_pid && w.get_title().startsWith('$1'))"
}
close_window() { eval_js "$(app_windows "$1").forEach(w => w.delete(global.get_current_time()))" >/dev/null; }
minimize_window() { eval_js "$(app_windows "$1").forEach(w => w.minimize())" >/dev/null; }
move_window() {
  eval_js "$(app_windows "$1").forEach(w => w.move_frame(true, $2 * $stage, $3 * $stage))" >/dev/null
}
source "$here/session_checks.sh"

# KEEP=FOLDER keeps the scratch folder (logs, screenshots) for a look after a failure.
at_exit() { [[ -n "${KEEP:-}" ]] && cp -r "$work" "$KEEP"; }
run_session_checks GNOME "$scale"
finish
