# shellcheck shell=bash
# Shared by the test scripts (sourced): a scratch folder, the checks and their summary line, and
# for the desktop tests a private X server or Wayland compositor, the program's windows found by
# caption, their frames and their pictures. Every process started here is stopped by its pid.
#   source "$(dirname "$0")/../support/e2e_lib.sh"   (from any test folder)
# A script may define at_exit: it runs on every way out, once the processes are stopped and
# before $work is removed.

work=$(mktemp -d)
# What the programs started here cache (openbox's log, the accessibility bus, dconf) goes with
# the scratch folder, not into the user's home.
export XDG_CACHE_HOME=$work/cache
mkdir "$XDG_CACHE_HOME"
pids=()  # servers, stopped last first
app_pid=""
failures=0
passes=0
fail_layout=inline  # or "lines": expected and actual value each on a line of its own

mandelbrot="マンデルブロ集合　　Ver.2015.04.01"
julia="ジュリア集合"
colour="色調整"

stop_started() {  # stops the program, then the servers
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  app_pid=""
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
  done
  pids=()
}

cleanup() {
  # A background command killed between its fork and its exec would still run this trap as
  # its own: only the script itself tidies up.
  ((BASHPID == $$)) || return
  stop_started
  declare -F at_exit >/dev/null && at_exit
  rm -rf "$work"
}
trap cleanup EXIT

# --- checks ----------------------------------------------------------------------------------

check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then
    passes=$((passes + 1))
    echo "ok   $1"
  else
    failures=$((failures + 1))
    if [[ $fail_layout == lines ]]; then
      printf 'FAIL %s:\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
    else
      echo "FAIL $1: expected '$2', got '$3'"
    fi
  fi
}

finish() {  # the summary line; exits with status 0 when nothing failed, else 1
  echo "$passes passed, $failures failed"
  [[ $failures -eq 0 ]]
  exit
}

give_up() {  # give_up WHAT [LOG]: a failure after which the test cannot go on
  echo "FAIL $1"
  [[ -n "${2:-}" && -f "$2" ]] && cat "$2"
  failures=$((failures + 1))
  finish
}

wait_for() {  # wait_for TENTHS COMMAND...: polls COMMAND until it succeeds
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Polls COMMAND for up to 30 s (sanitizer builds on a loaded machine start slowly), giving up
# at once when the program has ended.
wait_on_program() {  # wait_on_program COMMAND...
  for _ in $(seq 600); do
    "$@" && return 0
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# --- servers ---------------------------------------------------------------------------------

start_xvfb() {  # start_xvfb WIDTHxHEIGHT [OPTION...]: a server on a free display; exports DISPLAY
  # Xvfb picks the display and reports it on the given descriptor.
  exec 3>"$work/display"
  # No reset when the last client leaves: a client connecting just then would be refused.
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset "${@:2}" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$work/display"
  exec 3>&-
  [[ -s "$work/display" ]] || give_up "Xvfb did not start" "$work/xvfb.log"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_openbox() {
  # On a loaded machine openbox was once refused by a server that had just started: try again.
  local pid
  for _ in 1 2 3; do
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_for 100 wm_up_or_gone "$pid"
    wm_running && return 0
  done
  give_up "openbox did not start" "$work/openbox.log"
}

wm_up_or_gone() { wm_running || ! kill -0 "$1" 2>/dev/null; }

# start_weston BACKEND [OPTION...]: a compositor with its socket in a runtime folder of its own;
# sets weston_runtime and weston_socket for XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
start_weston() {
  weston_runtime=$work/runtime
  weston_socket=mandelscan-test-$$
  mkdir -m 0700 "$weston_runtime"
  XDG_RUNTIME_DIR=$weston_runtime weston --backend="$1" --use-pixman --socket="$weston_socket" \
    --idle-time=0 "${@:2}" >"$work/weston.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -S "$weston_runtime/$weston_socket" ||
    give_up "weston did not start" "$work/weston.log"
}

# --- the program and its windows -------------------------------------------------------------

window_of() {  # id of the program's mapped window with this exact caption
  xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n1
}

shows() {  # shows CAPTION...: succeeds when the program shows a window with each caption
  local caption
  for caption; do
    [[ -n "$(window_of "$caption")" ]] || return 1
  done
}

start_program() {  # start_program BINARY [ARG...]: runs it and waits for its three windows
  "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_on_program shows "$mandelbrot" "$julia" "$colour" ||
    give_up "the three windows did not appear" "$work/app.log"
}

# stop_program NAME [LOG]: TERM ends the program like closing its main window; checks NAME: a
# clean shutdown, exit status 0 (a sanitizer build reports leaks or errors through a non-zero
# status here). On a failure shows the program's output.
stop_program() {
  local status
  kill -TERM "$app_pid"
  wait "$app_pid"
  status=$?
  app_pid=""
  check "$1" 0 "$status"
  if [[ $status -ne 0 ]]; then cat "${2:-$work/app.log}"; fi
}

client_size() {  # "wxh" of window $1
  xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}

frame_of() {  # the outermost ancestor of a window below the root: the window manager's frame
  local w=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while :; do
    parent=$(xwininfo -children -id "$w" | awk '/Parent window id:/ {print $4}')
    [[ -z "$parent" || "$parent" == "$root" ]] && break
    w=$parent
  done
  echo "$w"
}

frame_geometry() {  # "x,y wxh" of the frame around the window with caption $1
  xwininfo -id "$(frame_of "$(window_of "$1")")" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
         /Width:/ {w=$2} /Height:/ {h=$2} END {print x "," y " " w "x" h}'
}

on_screen() {  # "yes" when "x,y wxh" lies wholly inside a screen of $2 = "WxH"
  local x y w h sw sh
  IFS=', x' read -r x y w h <<<"$1"
  IFS=x read -r sw sh <<<"$2"
  ((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh)) && echo yes || echo "no ($1 on $2)"
}

stacking() {  # the client windows from bottom to top, as the window manager stacks them
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'
}

above() {  # "yes" when window $1 is stacked above window $2
  local order
  order=" $(stacking) "
  [[ "$order" == *" $(printf '0x%x' "$2") "* ]] || { echo "no ($2 not stacked)"; return; }
  order=${order#*" $(printf '0x%x' "$2") "}  # what lies above $2
  [[ " $order" == *" $(printf '0x%x' "$1") "* ]] && echo yes || echo "no (stacking: $(stacking))"
}

wm_state() {  # Normal, Iconic or Withdrawn (gone) for the window with caption $1
  local w
  w=$(xdotool search --all --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n1)
  [[ -z "$w" ]] && { echo Withdrawn; return; }
  xprop -id "$w" WM_STATE 2>/dev/null | awk '/window state:/ {print $3}' | grep . || echo Withdrawn
}

state_is() { [[ "$(wm_state "$1")" == "$2" ]]; }

active_window() { xprop -root _NET_ACTIVE_WINDOW | awk '{print $5}'; }

# The program's open pop-up menu: its mapped override-redirect window (the set windows and the
# colour window are managed ones).
menu_window() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$app_pid" 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
menu_open() { menu_window >/dev/null; }
menu_closed() { ! menu_open; }

# menu_item WINDOW N: right click in the window and, once its menu is open, choose the Nth item;
# done when the menu has closed. A click or keys the menu missed (a menu that never opened, or
# one still open 5 s after the keys) are tried again, up to three times in all.
menu_item() {
  local keys=()
  for _ in $(seq "$2"); do keys+=(Down); done
  for _ in 1 2 3; do
    xdotool mousemove --window "$1" 400 300 click 3
    if wait_for 50 menu_open; then
      xdotool key "${keys[@]}" Return
      wait_for 50 menu_closed && return 0
    fi
    xdotool key Escape
    wait_for 50 menu_closed
  done
  echo "the menu of window $1 did not give its item $2"
  return 1
}

colour_menu_until() {  # colour_menu_until CAPTION STATE: 色調整... of that window until the
  # colour window reaches STATE
  for _ in 1 2 3; do
    menu_item "$(window_of "$1")" 1 && wait_for 30 state_is "$colour" "$2" && return 0
  done
  return 1
}

# The program's processor time so far [ns], all its threads together (a thread that has just
# ended is left out).
cpu_time() {
  local total=0 ns file
  for file in /proc/"$app_pid"/task/*/schedstat; do
    read -r ns _ <"$file" && total=$((total + ns))
  done 2>/dev/null
  echo "$total"
}

# until_idle [COMMAND...]: waits until the program has used less than 2 ms of processor time
# over the last three of its 100 ms ticks, which it does only once the views of all its windows
# are complete (a window whose view is not computes tiles at every tick, a few ms at least; at
# rest a tick costs about 0.1 ms). Runs COMMAND at each poll, every 0.1 s. Fails after 60 s, or
# when the program has ended.
# shellcheck disable=SC2120  # the command is for the scripts that source this file
until_idle() {
  [[ -r /proc/$app_pid/schedstat ]] ||
    give_up "no scheduler statistics for the program (/proc/$app_pid/schedstat)"
  local times=() now
  for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || return 1
    (($# > 0)) && "$@"
    now=$(cpu_time)
    times+=("$now")
    ((${#times[@]} > 3 && now - times[-4] < 2000000)) && return 0
    sleep 0.1
  done
  return 1
}

# --- pictures --------------------------------------------------------------------------------

pixels_differing() {  # pixels_differing A.png B.png
  compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# settled WINDOW FILE [INTERVAL [TRIES]]: captures the window into FILE once its picture has
# settled, unchanged over five intervals (0.3 s each unless given; at most 200 of them). A new
# picture appears all at once after up to eight 100 ms ticks, later on a loaded machine.
settled() {
  local previous="$work/settle-previous.png" same=0
  import -window "$1" "$previous"
  for _ in $(seq "${4:-200}"); do
    sleep "${3:-0.3}"
    import -window "$1" "$2"
    if [[ "$(pixels_differing "$previous" "$2")" == "0" ]]; then
      same=$((same + 1))
      ((same >= 5)) && return 0
    else
      same=0
      cp "$2" "$previous"
    fi
  done
  return 1
}

# settled_after WINDOW FILE [BEFORE [INTERVAL [TRIES]]]: settled for a picture that a click or
# key has just changed. The program first shows a stand-in (the old layer stretched) and keeps
# it, unchanged, while it computes the new tiles, which on a slow machine can outlast settled's
# five quiet intervals. So this waits, up to 30 s, until the window no longer shows BEFORE (the
# picture it showed before the input: the input has been handled), then until the program is
# idle with every view complete (until_idle), and only then for the picture to settle. Without
# BEFORE it waits for the idle program alone.
settled_after() {
  if [[ -n "${3:-}" ]]; then
    wait_on_program shows_other_than "$1" "$3" ||
      { echo "window $1 still shows $3"; return 1; }
  fi
  # shellcheck disable=SC2119  # until_idle without a command to run at each poll
  until_idle || { echo "the program did not come to rest"; return 1; }
  settled "$1" "$2" "${@:4}"
}

shows_other_than() {  # shows_other_than WINDOW PICTURE.png: the window's picture differs from it
  import -window "$1" "$work/settle-now.png" 2>/dev/null &&
    [[ "$(pixels_differing "$2" "$work/settle-now.png")" != "0" ]]
}

# clipboard_picture FILE: waits up to 10 s for a picture on the clipboard, stores it in FILE
# and prints its size "wxh"; without one, prints what xclip said and fails.
clipboard_picture() {
  local size
  for _ in $(seq 50); do
    if xclip -selection clipboard -t image/png -o >"$1" 2>"$work/xclip.log"; then
      size=$(identify -format '%wx%h' "$1" 2>/dev/null) && { echo "$size"; return 0; }
    fi
    sleep 0.2
  done
  cat "$work/xclip.log"
  return 1
}

# The pictures of the Mandelbrot window, against pictures computed by the tests' expected_picture
# tool (its path in $expected_picture); the window is $m.

# expect NAME RATIO WIDTHxHEIGHT MODE SCALE LEFT TOP: the picture the Mandelbrot window should
# show, a view in device pixels, computed into $work/NAME.png.
# shellcheck disable=SC2154  # $expected_picture is the sourcing script's
expect() {
  local name=$1 size=$3
  "$expected_picture" "$4" "$5" "$6" "$7" "${size%x*}" "${size#*x}" "$work/$1.png"
  check "$name: expected picture made" 0 "$?"
}

# panel_box RATIO: the box "x0,y0 x1,y1" in device pixels over the read-out panels, logical
# (15, 15) to (114, 82) with a pixel to spare around the three, at RATIO.
panel_box() {
  awk -v r="$1" 'function ceil(x) { return x == int(x) ? x : int(x) + 1 }
    BEGIN { print int(15 * r) "," int(15 * r) " " ceil(114 * r) - 1 "," ceil(82 * r) - 1 }'
}

# check_screen NAME RATIO: the Mandelbrot window on screen shows $work/NAME.png, once its
# picture has come. The read-out panels lie over the picture: their box (panel_box) is blanked
# in both pictures.
# shellcheck disable=SC2154  # $m is the sourcing script's
check_screen() {
  local name=$1 ratio=$2 box differing="no capture"
  box=$(panel_box "$ratio")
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
  local name=$1 size=$2 copied compared="nothing copied"
  xdotool windowfocus --sync "$m" key ctrl+c
  copied=$(clipboard_picture "$work/copied.png") &&
    compared=$(pixels_differing "$work/$name.png" "$work/copied.png")
  check "$name: copied picture in device pixels" "$size" "$copied"
  check "$name: copied picture equals the expected one (pixels differing)" 0 "$compared"
}

# view_checks NAME RATIO WIDTHxHEIGHT MODE SCALE LEFT TOP: the view (as for expect) on screen and
# in the copy.
view_checks() {
  expect "$@"
  check_screen "$1" "$2"
  check_copy "$1" "$3"
}
