# shellcheck shell=bash
# Shared by gnome_test.sh and kwin_test.sh (sourced after e2e_lib.sh): a private desktop session
# as GNOME and KDE Plasma start one on Wayland, with XWayland, its own D-Bus and runtime folder,
# and what every session test checks on the program's pictures. Every process started here is
# stopped by its pid (e2e_lib.sh's pids).

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The system's interpreter, which has the D-Bus bindings (python3-dbus).
python=/usr/bin/python3

# start_bus VARIABLE: a private message bus; exports its address in VARIABLE.
start_bus() {
  local address pid
  { read -r address; read -r pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  [[ -n "$pid" ]] || give_up "dbus-daemon did not start"
  pids+=("$pid")
  export "$1=$address"
}

# The runtime folder, settings and data of the session, all inside $work.
session_folders() {
  export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  export HOME=$work/home XDG_CACHE_HOME=$work/cache
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME" "$XDG_CACHE_HOME"
  # An X server's socket folder must exist, writable by all, before XWayland starts.
  [[ -d /tmp/.X11-unix ]] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
}

# clipboard FILE: the session's clipboard as Wayland clients read it (wl-paste on the session's
# socket), a PNG picture into FILE; prints its size "wxh". Tried for about three seconds.
clipboard() {
  local size
  for _ in $(seq 10); do
    if WAYLAND_DISPLAY=$socket timeout 5 wl-paste --type image/png >"$1" 2>"$work/paste.log"; then
      size=$(identify -format '%wx%h' "$1" 2>/dev/null) && { echo "$size"; return 0; }
    fi
    sleep 0.2
  done
  cat "$work/paste.log"
  return 1
}

# --- pictures --------------------------------------------------------------------------------

# equal_share SCREEN.png X Y EXPECTED.png [MASK...]: compares the picture of SCREEN.png at
# device position X, Y with EXPECTED.png, where MASK ("x1,y1 x2,y2" in the picture's device
# pixels) parts are left out of both; prints "equal/total".
equal_share() {
  local screen=$1 x=$2 y=$3 expected=$4 size draw=() box differing total masked
  size=$(identify -format '%wx%h' "$expected")
  for box in "${@:5}"; do draw+=(-draw "rectangle $box"); done
  convert "$screen" -crop "${size}+${x}+${y}" +repage -fill magenta "${draw[@]}" "$work/share-screen.png"
  convert "$expected" -fill magenta "${draw[@]}" "$work/share-expected.png"
  differing=$(pixels_differing "$work/share-expected.png" "$work/share-screen.png" | awk '{printf "%.0f", $1}')
  masked=$(convert "$work/share-expected.png" -fill black +opaque magenta -fill white -opaque magenta \
             -format '%[fx:mean*w*h]' info: | awk '{printf "%.0f", $1}')
  total=$(( ${size%x*} * ${size#*x} - masked ))
  echo "$((total - differing))/$total"
}
