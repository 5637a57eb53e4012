# Shared by the desktop end-to-end tests (sourced): a private X server, the checks, the
# windows found by caption and their frames. Every process started here is stopped by its pid.

work=$(mktemp -d)
pids=()  # stopped last first
failures=0
passes=0
app_pid=""

mandelbrot="マンデルブロ集合　　Ver.2015.04.01"
julia="ジュリア集合"
colour="色調整"

cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
  done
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

finish() {
  echo "$passes passed, $failures failed"
  [[ $failures -eq 0 ]]
  exit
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

start_xvfb() {  # start_xvfb WIDTHxHEIGHT: a server on a free display; exports DISPLAY
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$work/display"
  exec 3>&-
  if [[ ! -s "$work/display" ]]; then
    echo "FAIL Xvfb did not start"
    cat "$work/xvfb.log"
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_openbox() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  if ! wait_for 100 wm_running; then
    echo "FAIL openbox did not start"
    cat "$work/openbox.log"
    exit 1
  fi
}

window_of() {  # id of the program's mapped window with this exact caption
  xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n1
}

all_three_shown() {
  [[ -n "$(window_of "$mandelbrot")" && -n "$(window_of "$julia")" && -n "$(window_of "$colour")" ]]
}

start_program() {  # start_program BINARY: runs it and waits for its three windows
  "$1" >"$work/app.log" 2>&1 &
  app_pid=$!
  # Up to 30 s: sanitizer builds on a loaded machine start slowly.
  if ! wait_for 300 all_three_shown; then
    echo "FAIL the three windows did not appear"
    cat "$work/app.log"
    failures=$((failures + 1))
    finish
  fi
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

menu_item() {  # menu_item CAPTION N: right click in the window, choose its Nth menu item
  local w
  w=$(window_of "$1")
  xdotool mousemove --window "$w" 400 300 click 3
  sleep 0.5
  local keys=()
  for _ in $(seq "$2"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}

colour_menu_until() {  # colour_menu_until CAPTION STATE: 色調整... of that window until the
  # colour window reaches STATE; a menu that opened too late for the keys is closed and retried
  local attempt
  for attempt in 1 2 3; do
    menu_item "$1" 1
    wait_for 30 state_is "$colour" "$2" && return 0
    xdotool key Escape
  done
  return 1
}
