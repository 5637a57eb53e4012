#!/usr/bin/env bash
# The real program as a screen reader meets it: on Xvfb, with a private session bus (and so a
# private accessibility bus and registry, started by the bus on demand), its accessible tree read
# over AT-SPI with pyatspi. Checks the windows' roles and names, the pictures' names and the
# descriptions that follow the view, the sliders' names, labels and value descriptions, and
# that the zoom read-out tells when a picture is being computed.
#   accessibility_test.sh BINARY
set -uo pipefail

# A session bus of our own: the accessibility bus it starts must not be a desktop's, nor be
# announced on a real display. What that bus and dconf keep in the cache folder (the bus's
# socket, dconf's user file) goes into a scratch folder, not into the user's home.
if [[ -z "${MANDELSCAN_PRIVATE_BUS:-}" ]]; then
  bus_cache=$(mktemp -d)
  trap 'rm -rf "$bus_cache"' EXIT
  trap 'exit 143' TERM INT HUP
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS \
    MANDELSCAN_PRIVATE_BUS=1 XDG_CACHE_HOME="$bus_cache" dbus-run-session -- "$0" "$@"
  exit
fi

# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"
fail_layout=lines
binary=$1
tree=(/usr/bin/python3 "$(dirname "$0")/accessible_tree.py")

start_xvfb 1440x900
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_program "$binary"

"${tree[@]}" tree "$app_pid" >"$work/tree" 2>"$work/tree.err" ||
  give_up "reading the accessible tree" "$work/tree.err"
echo "--- accessible tree (role | name | description)"
cat "$work/tree"
echo "---"

# role | name of the nodes at a depth, in order
nodes_at() { awk -F' [|] ' -v d="$1" '{ match($1, /^ */); if (RLENGTH == 2 * d) { sub(/^ */, "", $1); print $1 " | " $2 } }' "$work/tree" | sort; }

check "the windows are frames named by their captions" \
  "$(printf '%s\n' "frame | $colour" "frame | $julia" "frame | $mandelbrot" | sort)" \
  "$(nodes_at 1 | grep -v '^menu')"
check "pictures: images named by their sets" \
  "$(printf '%s\n' "image | ジュリア集合の図" "image | マンデルブロ集合の図" | sort)" \
  "$(nodes_at 2 | grep '^image ')"
check "no unnamed slider or picture" "" \
  "$(grep -E '^ *(slider|image) [|]  [|]' "$work/tree")"
check "no filler left" "" "$(grep -E '^ *filler ' "$work/tree")"

# Pictures as constructed: centre at client (316, 238) of the view with offsets -320, -240 at
# 128 px per unit; the Julia window's constant is the one its painter starts with.
check "Mandelbrot picture's description" "中心 -0.031 - 0.016i、倍率 128" \
  "$(awk -F' [|] ' '$2 == "マンデルブロ集合の図" { print $3 }' "$work/tree")"
check "Julia picture's description" "yes" \
  "$(awk -F' [|] ' '$2 == "ジュリア集合の図" { print $3 }' "$work/tree" |
     grep -qE '^定数 c = -?[0-9.e+-]+ [+-] [0-9.e+-]+i、中心 -0\.031 - 0\.016i、倍率 128$' && echo yes)"

"${tree[@]}" sliders "$app_pid" >"$work/sliders" 2>&1
check "sliders: names, labels, values and their descriptions" \
  "ガンマ補正 | labelled by ガンマ補正 | value 10 of 5 to 15 | ガンマ 1.0（0.5～1.5）
色相 | labelled by 色相 | value 90 of 10 to 300 | 色相係数 90（10～300）" "$(cat "$work/sliders")"

# Moved by an assistive technology, as by the keyboard: the description follows the value.
check "gamma slider at 7" "ガンマ 0.7（0.5～1.5）" "$("${tree[@]}" set-slider "$app_pid" ガンマ補正 7 2>&1)"
check "hue slider at 300" "色相係数 300（10～300）" "$("${tree[@]}" set-slider "$app_pid" 色相 300 2>&1)"

# Twelve notches of the wheel over the Mandelbrot window, whose anchor is still the origin: two
# doublings, to 512 px per unit, with the centre (316, 238) - (320, 240) over that. The picture
# at the new scale takes several ticks of new tiles, time enough to see the read-out busy.
"${tree[@]}" zoom "$app_pid" "$(window_of "$mandelbrot")" 12 >"$work/zoom" 2>&1
check "zoom: description before" "before: 中心 -0.031 - 0.016i、倍率 128" "$(sed -n 1p "$work/zoom")"
check "zoom: description after" "after: 中心 -0.008 - 0.004i、倍率 512" "$(sed -n 2p "$work/zoom")"
check "zoom: the read-out says while the picture is computed" "read-out: '' > '計算中' > ''" \
  "$(sed -n 3p "$work/zoom")"
check "zoom: listeners are told of every change" "announced: picture yes, read-out each change once" \
  "$(sed -n 4p "$work/zoom")"

stop_program "clean shutdown"
finish
