#!/usr/bin/env bash
# End-to-end test in a sway session: the real sway (headless, software rendering, with
# XWayland) on a 2880 x 1800 output at the given scale, the program started as sway starts its
# programs (both DISPLAY and WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=sway,
# no QT_QPA_PLATFORM). Windows, focus and tiling from `swaymsg -t get_tree`, screenshots with
# grim, keys through the virtual-keyboard protocol (wtype), the clipboard through wl-paste.
#   sway_test.sh path/to/mandelscan path/to/expected_picture SCALE [x11]
# With x11 the program runs on XWayland instead (QT_QPA_PLATFORM=xcb): sway focuses each window
# as it maps it and only marks a window urgent when a client asks to activate it.
# sway refuses to run as root: run as root, the test runs it as the user mandelscan-test (made
# when missing), in a mount namespace with a /tmp of its own, so that its XWayland, which takes
# the first display number free there, cannot take one another X server is about to use.
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/sessions_lib.sh"

binary=$1
expected_picture=$2
scale=$3
mode=${4:-wayland}
output=2880x1800
user=mandelscan-test

session_folders
as_user=()
if ((EUID == 0)); then
  id "$user" >/dev/null 2>&1 || useradd -m "$user" || give_up "cannot make the user $user"
  as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)
  chmod 0711 "$work"
  chown "$user:" "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME"
  # The build may lie where that user cannot reach it.
  if ! "${as_user[@]}" test -x "$binary"; then
    cp "$binary" "$work/mandelscan" && chmod 0755 "$work/mandelscan"
    binary=$work/mandelscan
  fi
fi

cat >"$work/sway.config" <<CONFIG
output HEADLESS-1 resolution $output scale $scale
xwayland enable
exec env >$HOME/session.env.part && mv $HOME/session.env.part $HOME/session.env
CONFIG
sway_environment=(env -i PATH=/usr/bin:/bin HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
                  XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_SESSION_TYPE=wayland
                  XDG_CURRENT_DESKTOP=sway WLR_BACKENDS=headless WLR_RENDERER=pixman
                  WLR_LIBINPUT_NO_DEVICES=1)
if ((EUID == 0)); then
  # unshare's private propagation remounts /, which fails where the root is a plain folder (a
  # chroot without a bind mount of its own): there the namespace keeps the propagation it
  # inherits, and the tmpfs below must then not be shared with the namespace outside.
  propagation=private
  mountpoint -q / || propagation=unchanged
  # Inside the namespace: a fresh /tmp that still holds $work at its path, then the user.
  cat >"$work/in-namespace.sh" <<INSIDE
#!/bin/sh
set -e
mkdir "$work/tmp"
mount -t tmpfs -o mode=1777 tmpfs "$work/tmp"
if grep " $work/tmp " /proc/self/mountinfo | sed 's/ - .*//' | grep -q ' shared:'; then
  umount "$work/tmp"
  echo "the root / is no mount point and the mount holding /tmp is shared with the parent" \\
    "namespace: a private /tmp for sway cannot be made here (make the root a mount point," \\
    "e.g. mount --bind DIR DIR before chroot DIR)"
  exit 1
fi
mkdir -p "$work/tmp/${work#/tmp/}" "$work/tmp/.X11-unix"
chmod 1777 "$work/tmp/.X11-unix"
mount --bind "$work" "$work/tmp/${work#/tmp/}"
mount --move "$work/tmp" /tmp
exec "\$@"
INSIDE
  chmod 0755 "$work/in-namespace.sh"
  [[ "$work" == /tmp/* ]] || give_up "the scratch folder $work does not lie in /tmp"
  unshare -m --propagation "$propagation" "$work/in-namespace.sh" "${as_user[@]}" \
    "${sway_environment[@]}" sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
else
  "${sway_environment[@]}" sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
fi
pids+=($!)
sway_pid=$!
# A sway that cannot start (or a namespace that cannot be made) ends at once: so does the wait.
sway_up_or_gone() { [[ -s "$HOME/session.env" ]] || ! kill -0 "$sway_pid" 2>/dev/null; }
wait_for 300 sway_up_or_gone
[[ -s "$HOME/session.env" ]] || give_up "sway did not start" "$work/sway.log"
socket=$(sed -n 's/^WAYLAND_DISPLAY=//p' "$HOME/session.env")
export SWAYSOCK
SWAYSOCK=$(sed -n 's/^SWAYSOCK=//p' "$HOME/session.env")
export DISPLAY
DISPLAY=$(sed -n 's/^DISPLAY=//p' "$HOME/session.env")
unset XAUTHORITY
echo "info: sway $(sway --version | awk '{print $3}'), output $output at scale $scale," \
  "Wayland $socket, XWayland $DISPLAY"

# A keyboard for the whole session: without one the seat has none, and a client binds the one
# a key's sender makes only after its keys have gone.
WAYLAND_DISPLAY=$socket wtype -s 100000000 >"$work/keyboard.log" 2>&1 &
pids+=($!)

# windows: one line per window of the program, tiled ones first (sway keeps floating windows
# above them), then the floating ones:
#   title|x y w h of its surface (logical)|wayland or x11|focus or -|-|tiled or floating WxH
# sway centres a surface smaller than its tile within it; a native window fills its tile.
windows() {
  swaymsg -t get_tree 2>/dev/null | "$python" -c '
import json, sys
pid = int(sys.argv[1])
rows = {"tiled": [], "floating": []}
def walk(node, floating):
    if node.get("pid") == pid:
        r, w, g = node["rect"], node["window_rect"], node["geometry"]
        if node["shell"] == "xdg_shell":
            # A native window is given its tile (or its floating size) and fills it; the
            # geometry sway reports may still be the first one the window had.
            g = w
        x = r["x"] + w["x"] + max(0, (w["width"] - g["width"]) / 2)
        y = r["y"] + w["y"] + max(0, (w["height"] - g["height"]) / 2)
        kind = "floating" if floating else "tiled"
        rows[kind].append("|".join([
            node["name"], " ".join("%g" % v for v in (x, y, g["width"], g["height"])),
            "wayland" if node["shell"] == "xdg_shell" else "x11",
            "focus" if node["focused"] else "-", "-",
            "%s %dx%d" % (kind, w["width"], w["height"])]))
    for child in node.get("nodes", []): walk(child, floating)
    for child in node.get("floating_nodes", []): walk(child, True)
walk(json.load(sys.stdin), False)
print("\n".join(rows["tiled"] + rows["floating"]))' "$app_pid"
}
screenshot() { WAYLAND_DISPLAY=$socket grim -o HEADLESS-1 "$1" 2>"$work/grim.log"; }
key_ctrl_c() { WAYLAND_DISPLAY=$socket wtype -M ctrl c -m ctrl; }
source "$here/session_checks.sh"

# KEEP=FOLDER keeps the scratch folder (logs, screenshots) for a look after a failure.
at_exit() { [[ -n "${KEEP:-}" ]] && cp -r "$work" "$KEEP"; }

desktop="sway ($mode)"
started=$(date +%s.%N)
# Exactly the environment sway gives the programs it starts.
mapfile -t session_environment <"$HOME/session.env"
[[ $mode == x11 ]] && session_environment+=(QT_QPA_PLATFORM=xcb)
# Qt's Wayland plugin never destroys the clipboard's data source at exit, and with it the copied
# picture: under the leak checker that would turn every clean exit into status 134.
session_environment+=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
"${as_user[@]}" env -i "${session_environment[@]}" "$binary" >"$work/app.log" 2>&1 &
app_pid=$!
wait_on_program three_windows || give_up "the three windows did not appear" "$work/app.log"
# Placed and focused: the list stays the same for a second (on X11 the program may map its main
# window anew a second after start, when sway focused another window).
previous="" same=0
for _ in $(seq 80); do
  now=$(windows)
  if [[ "$now" == "$previous" && "$now" == *"|focus|"* ]]; then
    same=$((same + 1))
    ((same >= 4)) && break
  else
    same=0
  fi
  previous=$now
  sleep 0.25
done
# The list stays as it settled until the colour window is closed below: one read serves.
snapshot=$previous
window_list | sed 's/^/info: window /'
check "program running" 0 "$(kill -0 "$app_pid" 2>/dev/null; echo $?)"

m=${mandelbrot%%　*}
platform=$(line_of "$m" | cut -d'|' -f3)
expected_platform=wayland
[[ $mode == x11 ]] && expected_platform=x11
check "$desktop, scale $scale: platform" "$expected_platform" "$platform"
check "$desktop, scale $scale: focus at start in the Mandelbrot window" focus \
  "$(focus_of "$m")"
focus_at_start=$(focus_of "$m")
check "$desktop: colour window above the Mandelbrot window" yes "$(above "$colour" "$m")"
check "$desktop: colour window floats at its size" "floating 255x74" \
  "$(line_of "$colour" | cut -d'|' -f6)"

# The picture a surface of the Mandelbrot window's size shows at the default view at ratio R:
# client pixel (X, Y) shows ((X - 320) / 128, (Y - 240) / 128). At a fractional ratio the
# window's device size is its logical size times R rounded to the nearest pixel (halves up), and
# its picture lies between two levels: the painter's stretched one.
read -r mx my mw mh <<<"$(rect_of "$m")"
device() { awk -v v="$1" -v r="$2" 'BEGIN { v *= r; printf "%d", v < 0 ? -int(-v + 0.5) : int(v + 0.5) }'; }
expected_at() {  # expected_at RATIO FILE [W H]: for a surface of W x H, the Mandelbrot one's unless given
  local mode=counts
  [[ $1 == *.* ]] && mode=paint
  "$expected_picture" "$mode" "$(device 128 "$1")" "$(device -320 "$1")" "$(device -240 "$1")" \
    "$(device "${3:-$mw}" "$1")" "$(device "${4:-$mh}" "$1")" "$2"
}
ratio=$(native_ratio "$scale")
[[ $mode == x11 ]] && ratio=1  # sway's XWayland gives its clients ratio 1 and enlarges them
expected_at "$ratio" "$work/expected.png"

# Ctrl+C before any click copies the whole Mandelbrot picture at the window's ratio.
rm -f "$work/copied.png"
copied="" pasted=no
for _ in 1 2 3; do
  key_ctrl_c
  copied=$(clipboard "$work/copied.png") && { pasted=yes; break; }
done
# sway's XWayland reports a surface smaller than its tile at the size the client asked for, and
# sway resizes a tiled window as the next one maps: on X11 the copy is judged at its own size.
judged_at_copy() {
  [[ $mode == x11 ]] || return 0
  local size
  size=$(identify -format '%wx%h' "$work/copied.png" 2>/dev/null) || return 0
  [[ "$size" == "${judged:-}" ]] && return 0
  judged=$size
  expected_at 1 "$work/expected.png" "${size%x*}" "${size#*x}"
}
[[ $pasted == yes ]] && judged_at_copy
deadline=$((SECONDS + 60))
while [[ $pasted == yes ]] && ((SECONDS < deadline)); do  # the view may still be coming
  [[ "$(pixels_differing "$work/expected.png" "$work/copied.png")" == 0 ]] && break
  sleep 0.3
  key_ctrl_c
  copied=$(clipboard "$work/copied.png") && judged_at_copy
done
echo "info: $desktop scale $scale: copied picture $copied, complete after" \
  "$(echo "$(date +%s.%N) - $started" | bc | cut -c1-5) s"
if [[ $mode == wayland ]]; then
  check "$desktop, scale $scale: Ctrl+C at start copies the picture at ratio $ratio" \
    "$(device "$mw" "$ratio")x$(device "$mh" "$ratio")" "$copied"
fi
check "$desktop, scale $scale: Ctrl+C at start copies the whole Mandelbrot picture (pixels differing)" 0 \
  "$(if [[ -s "$work/copied.png" ]]; then pixels_differing "$work/expected.png" "$work/copied.png"; else echo "nothing copied"; fi)"

# masks: the read-out panels and, with a margin for its title bar and border, the colour window
# wherever it lies over the surface; in the picture's device pixels at the screen's scale.
masks() {
  panel_box "$scale"
  awk -v r="$scale" -v c="$(rect_of "$colour")" -v mx="$mx" -v my="$my" 'BEGIN {
    split(c, a, " "); x = a[1] - mx - 30; y = a[2] - my - 30
    print int(x * r) "," int(y * r) " " int((x + a[3] + 60) * r) "," int((y + a[4] + 60) * r) }'
}
mapfile -t boxes < <(masks)
screenshot "$work/screen.png" || give_up "no screenshot" "$work/grim.log"
echo "info: screenshot $(identify -format '%wx%h' "$work/screen.png")"
# Where a fractional logical position falls between device pixels, sway rounds it its own way:
# the surface is looked for a device pixel either side.
x0=$(awk -v v="$mx" -v r="$scale" 'BEGIN {printf "%.0f", v * r}')
y0=$(awk -v v="$my" -v r="$scale" 'BEGIN {printf "%.0f", v * r}')
# sway places a native surface at its logical box times the scale, each edge rounded to the
# nearest device pixel; where that box is a row or column short of the client's buffer (the
# rounded device size) it reduces the buffer linearly into it.
read -r sx sy dw dh <<<"$(awk -v x="$mx" -v y="$my" -v w="$mw" -v h="$mh" -v s="$scale" '
  function r(v) { return int(v * s + 0.5) }
  BEGIN { print r(x), r(y), r(x + w) - r(x), r(y + h) - r(y) }')"
bw=$(device "$mw" "$ratio") bh=$(device "$mh" "$ratio")
# between_share SCREEN X Y EXPECTED BOX...: the screen's W x H box at X, Y against the expected
# picture of one more column (when W is one short) or row (when H is): screen pixel (i, j) is a
# blend of the expected pixels from (i, j) to (i + 1, j + 1) along the axes reduced, and equals
# (i, j) exactly where those agree. Prints EXACT/AGREEING BETWEEN/TOTAL, masked pixels left out.
between_share() {
  convert "$1" -alpha off -depth 8 "$work/between-screen.ppm"
  convert "$4" -alpha off -depth 8 "$work/between-expected.ppm"
  "$python" - "$work/between-screen.ppm" "$2" "$3" "$dw" "$dh" "$work/between-expected.ppm" \
    "${@:5}" <<'BETWEEN'
import re, sys
def load(path):
    data = open(path, "rb").read()
    head = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(head[1]), int(head[2]), data[head.end():]
screen_w, _, screen = load(sys.argv[1])
x0, y0, w, h = map(int, sys.argv[2:6])
ew, eh, expected = load(sys.argv[6])
boxes = [tuple(map(int, b.replace(" ", ",").split(","))) for b in sys.argv[7:]]
def row_of(j, a):  # expected row j from column a on, w pixels, the last one repeated past the edge
    start = 3 * (min(j, eh - 1) * ew + a)
    part = expected[start:start + 3 * min(w, ew - a)]
    return part + part[-3:] * (w - len(part) // 3)
exact = agreeing = between = total = 0
for j in range(h):
    start = 3 * ((y0 + j) * screen_w + x0)
    line = screen[start:start + 3 * w]
    near = [row_of(j + b, a) for b in range(eh - h + 1) for a in range(ew - w + 1)]
    shown = bytearray(b"\1") * w
    for left, top, right, bottom in boxes:
        if top <= j <= bottom:
            shown[max(left, 0):max(right + 1, 0)] = bytes(len(shown[max(left, 0):max(right + 1, 0)]))
    for i in (i for i in range(w) if shown[i]):
        total += 1
        k = 3 * i
        pixel = line[k:k + 3]
        values = [n[k:k + 3] for n in near]
        if values.count(values[0]) == len(values):
            agreeing += 1
            exact += pixel == values[0]
        elif all(min(v[c] for v in values) <= pixel[c] <= max(v[c] for v in values) for c in range(3)):
            between += 1
print("%d/%d %d/%d" % (exact, agreeing, between, total - agreeing))
BETWEEN
}
if [[ $mode == wayland && "$scale" == "$ratio" ]] &&
   ((dw <= bw && dh <= bh && (dw < bw || dh < bh))) && ((bw - dw <= 1 && bh - dh <= 1)); then
  shares=$(between_share "$work/screen.png" "$sx" "$sy" "$work/expected.png" "${boxes[@]}")
  read -r exact blended <<<"$shares"
  echo "info: $desktop scale $scale: surface ${mw}x$mh at $mx,$my, buffer ${bw}x$bh reduced by" \
    "sway to ${dw}x$dh at $sx,$sy; picture pixels on screen equal to the expected ones where the" \
    "blended ones agree: $exact, between them elsewhere: $blended"
  check "$desktop, scale $scale: the window's whole content is the expected picture as sway reduces it" yes \
    "$([[ "$exact" == */* && "${exact%/*}" == "${exact#*/}" && "${exact#*/}" -gt 0 &&
        "${blended%/*}" == "${blended#*/}" ]] &&
       echo yes || echo "no: $shares")"
elif [[ $mode == wayland && "$scale" == "$ratio" ]]; then
  best=""
  for dx in 0 -1 1; do
    for dy in 0 -1 1; do
      share=$(equal_share "$work/screen.png" $((x0 + dx)) $((y0 + dy)) "$work/expected.png" "${boxes[@]}")
      [[ -z "$best" || ${share%/*} -gt ${best%/*} ]] && best=$share
    done
  done
  echo "info: $desktop scale $scale: surface ${mw}x$mh at $mx,$my, picture pixels on screen" \
    "equal to the expected ones: $best"
  check "$desktop, scale $scale: the window's whole content is the expected picture" yes \
    "$([[ "$best" == */* && "${best%/*}" == "${best#*/}" ]] && echo yes || echo "no: $best")"
elif [[ $mode == x11 ]]; then
  # sway enlarges an X11 client's picture by the output's scale, nearest pixel at scale 2.
  band="450x105+150+90"
  expected_at 1 "$work/ratio-1.png"
  convert "$work/ratio-1.png" -crop "$band" +repage "$work/ratio-1-band.png"
  size=$(awk -v w="$mw" -v h="$mh" -v s="$scale" 'BEGIN { printf "%dx%d", w * s, h * s }')
  convert "$work/screen.png" -crop "$size+$x0+$y0" +repage -sample "${mw}x$mh!" -crop "$band" \
    +repage "$work/screen-band.png"
  echo "info: $desktop scale $scale: surface ${mw}x$mh at $mx,$my; on screen, sampled back at" \
    "logical resolution, band pixels differing from the ratio-1 picture:" \
    "$(pixels_differing "$work/ratio-1-band.png" "$work/screen-band.png")"
else
  # sway reduces the client's picture to the output's scale. Compared back at logical resolution,
  # a band below the panels (logical 150 to 600 across, 90 to 195 down) lies nearer to the
  # picture at ratio 2 than to the one at ratio 1 when the client drew at device resolution; an
  # enlarged ratio-1 picture lies about equally far from both. sway filters linearly, and so do
  # the reductions here: through a box filter the two distances differ too little to tell.
  band="450x105+150+90" near="" far=""
  expected_at 1 "$work/ratio-1.png"
  convert "$work/expected.png" -filter Triangle -resize "${mw}x$mh!" -crop "$band" +repage "$work/reduced.png"
  convert "$work/ratio-1.png" -crop "$band" +repage "$work/ratio-1-band.png"
  size=$(awk -v w="$mw" -v h="$mh" -v s="$scale" 'BEGIN { printf "%dx%d", w * s, h * s }')
  for dx in 0 -1 1; do
    for dy in 0 -1 1; do
      convert "$work/screen.png" -crop "$size+$((x0 + dx))+$((y0 + dy))" +repage -filter Triangle \
        -resize "${mw}x$mh!" "$work/screen-logical.png"
      convert "$work/screen-logical.png" -crop "$band" +repage "$work/screen-band.png"
      d=$(compare -metric RMSE "$work/reduced.png" "$work/screen-band.png" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
      if [[ -z "$near" ]] || awk -v d="$d" -v n="$near" 'BEGIN { exit !(d < n) }'; then
        near=$d
        far=$(compare -metric RMSE "$work/ratio-1-band.png" "$work/screen-band.png" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
        cp "$work/screen-logical.png" "$work/screen-best.png"
      fi
    done
  done
  # The window's background (the palette's window colour) nowhere in the picture's place, the
  # colour window's place left out.
  read -r cx cy cw ch <<<"$(rect_of "$colour")"
  background=$(convert "$work/screen-best.png" -fill magenta \
                 -draw "rectangle $((cx - ${mx%.*} - 30)),$((cy - ${my%.*} - 30)) $((cx + cw - ${mx%.*} + 30)),$((cy + ch - ${my%.*} + 30))" \
                 -fill black +opaque '#efefef' -fill white -opaque '#efefef' \
                 -format '%[fx:mean*w*h]' info: | awk '{printf "%.0f", $1}')
  echo "info: $desktop scale $scale: surface ${mw}x$mh at $mx,$my; on screen, at logical" \
    "resolution: distance to the ratio-2 picture $near, to the ratio-1 picture $far;" \
    "background pixels $background"
  check "$desktop, scale $scale: on screen the reduced device-resolution picture, not an enlarged ratio-1 one" yes \
    "$(awk -v n="$near" -v f="$far" 'BEGIN { print (n < f / 2) ? "yes" : "no" }')"
  check "$desktop, scale $scale: the picture fills the window (background pixels)" 0 "$background"
fi
echo "info: figures: scale $scale, platform $platform, ratio $ratio, Mandelbrot surface" \
  "${mw}x$mh in $(line_of "$m" | cut -d'|' -f6), Julia $(line_of "$julia" | cut -d'|' -f2,6)," \
  "colour $(line_of "$colour" | cut -d'|' -f2,6), focus at start: $focus_at_start"

# The colour window closed through sway refuses nothing when the program ends.
snapshot=""
colour_id=$(swaymsg -t get_tree | "$python" -c '
import json, sys
def walk(n):
    if n.get("pid") == int(sys.argv[1]) and n.get("name") == sys.argv[2]: print(n["id"])
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))' "$app_pid" "$colour")
swaymsg "[con_id=$colour_id] kill" >/dev/null
wait_on_program colour_away
check "$desktop: sway's close hides the colour window" "" "$(colour_away || line_of "$colour")"
sigterm_checks "$desktop: SIGTERM"
finish
