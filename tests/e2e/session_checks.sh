# shellcheck shell=bash
# The checks every desktop session test makes (sourced by gnome_test.sh and kwin_test.sh, which
# define how to reach their compositor):
#   windows           the program's windows, bottom of the stack first, one a line:
#                     title|client x y w h (logical)|wayland or x11|focus or -|minimized or -
#   screenshot FILE   the composited screen at device resolution
#   send STEP...      input: move X Y (logical), click|press|release left|middle|right,
#                     key NAME[+NAME]
#   clipboard FILE    the copied picture into FILE; prints its size "wxh"
#   close_window TITLE  the compositor's close request, as its close button sends it
# and $binary, $expected_picture, $socket (WAYLAND_DISPLAY) and DISPLAY.

line_of() { windows | grep "^$1" | tail -n1; }  # the topmost window whose title starts so
rect_of() { line_of "$1" | cut -d'|' -f2; }
stack_position() {  # 0 for the bottom window
  windows | awk -F'|' -v t="$1" 'index($1, t) == 1 {n = NR - 1} END {print n}'
}
above() {  # "yes" when window $1 lies above window $2
  local a b
  a=$(stack_position "$1")
  b=$(stack_position "$2")
  [[ -n "$a" && -n "$b" && $a -gt $b ]] && echo yes || echo "no ($(windows | cut -d'|' -f1 | paste -sd,))"
}
overlap() {  # overlap "x y w h" "x y w h": succeeds when the two rectangles overlap
  local ax ay aw ah bx by bw bh
  read -r ax ay aw ah <<<"$1"
  read -r bx by bw bh <<<"$2"
  ((ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah))
}
three_windows() {
  local w
  w=$(windows)
  # each placed, with a size
  [[ "$w" == *"${mandelbrot%%　*}"* && "$w" == *"$julia|"* && "$w" == *"$colour|"* &&
     "$w" != *" 0 0|"* ]]
}

# picture_origin RECT: the top-left corner [logical px] of a 632 x 476 picture in a client area
# that may hold a frame the toolkit draws itself: as wide at the left, right and bottom.
picture_origin() {
  local x y w h side
  read -r x y w h <<<"$1"
  side=$(((w - 632) / 2))
  echo "$((x + side)) $((y + h - 476 - side))"
}

# free_point TITLE: a logical point in the window's picture that no window above covers.
free_point() {
  local rect others=() line t r ox oy px py covered o
  rect=$(rect_of "$1")
  read -r ox oy <<<"$(picture_origin "$rect")"
  local below=yes
  while IFS='|' read -r t r _; do
    [[ "$t" == "$1"* ]] && { below=no; continue; }
    [[ $below == no ]] && others+=("$r")
  done < <(windows)
  for ((py = oy + 120; py < oy + 460; py += 40)); do
    for ((px = ox + 140; px < ox + 620; px += 40)); do
      covered=no
      for o in "${others[@]}"; do overlap "$px $py 1 1" "$o" && covered=yes; done
      [[ $covered == no ]] && { echo "$px $py"; return 0; }
    done
  done
  return 1
}

# masks_over TITLE RATIO: the boxes, in the picture's device pixels, that the read-out panels
# and the windows above cover.
masks_over() {
  local title=$1 ratio=$2 ox oy t r below=yes x y w h
  read -r ox oy <<<"$(picture_origin "$(rect_of "$title")")"
  awk -v r="$ratio" 'function ceil(x) { return x == int(x) ? x : int(x) + 1 }
    BEGIN { print int(15 * r) "," int(15 * r) " " ceil(114 * r) - 1 "," ceil(82 * r) - 1 }'
  while IFS='|' read -r t r _; do
    [[ "$t" == "$title"* ]] && { below=no; continue; }
    [[ $below == no ]] || continue
    read -r x y w h <<<"$r"
    # with a margin for the shadows compositors draw around windows
    awk -v r="$ratio" -v x=$((x - ox - 40)) -v y=$((y - oy - 40)) -v w=$((w + 80)) -v h=$((h + 80)) \
      'BEGIN { print int(x * r) "," int(y * r) " " int((x + w) * r) "," int((y + h) * r) }'
  done < <(windows)
}

# screen_share TITLE RATIO EXPECTED.png: "equal/total" device pixels of the window's picture on
# the screen against EXPECTED.png, what lies over it left out.
screen_share() {
  local ox oy masks=()
  read -r ox oy <<<"$(picture_origin "$(rect_of "$1")")"
  mapfile -t masks < <(masks_over "$1" "$2")
  screenshot "$work/screen.png" || { echo "0/1"; return; }
  equal_share "$work/screen.png" "$(awk -v v="$ox" -v r="$2" 'BEGIN {print int(v * r)}')" \
    "$(awk -v v="$oy" -v r="$2" 'BEGIN {print int(v * r)}')" "$3" "${masks[@]}"
}
whole_share() { local s; s=$(screen_share "$@"); [[ "$s" == */* && "${s%/*}" == "${s#*/}" ]]; }

# run_session_checks DESKTOP SCALE
run_session_checks() {
  local desktop=$1 scale=$2 started picture_ratio device platform share point copied x y

  started=$(date +%s.%N)
  (unset QT_QPA_PLATFORM
   export WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=$desktop
   exec "$binary") >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_on_program three_windows || give_up "the three windows did not appear" "$work/app.log"
  check "program running" 0 "$(kill -0 "$app_pid" 2>/dev/null; echo $?)"
  platform=$(line_of "${mandelbrot%%　*}" | cut -d'|' -f3)
  windows | sed 's/^/info: window /'
  echo "info: $desktop scale $scale: platform $platform"
  check "$desktop, scale $scale: native Wayland window by default" wayland "$platform"

  # Qt 6.4 renders at the next integer ratio above a fractional scale.
  picture_ratio=$(awk -v s="$scale" 'BEGIN { r = int(s); if (r < s) r++; print r }')
  device=$((632 * picture_ratio))x$((476 * picture_ratio))
  "$expected_picture" counts $((128 * picture_ratio)) $((-320 * picture_ratio)) \
    $((-240 * picture_ratio)) $((632 * picture_ratio)) $((476 * picture_ratio)) "$work/expected.png"

  # The focus starts in the Mandelbrot window, which no set window covers; the colour window is
  # above it.
  check "$desktop: focus at start in the Mandelbrot window" focus \
    "$(line_of "${mandelbrot%%　*}" | cut -d'|' -f4)"
  if overlap "$(rect_of "${mandelbrot%%　*}")" "$(rect_of "$julia")"; then
    check "$desktop: Julia window not over the Mandelbrot window" yes \
      "$(above "${mandelbrot%%　*}" "$julia")"
  fi
  check "$desktop: colour window above the Mandelbrot window at start" yes \
    "$(above "$colour" "${mandelbrot%%　*}")"

  # The first complete picture on the screen.
  if [[ "$scale" == "$picture_ratio" ]]; then
    for _ in $(seq 100); do
      whole_share "${mandelbrot%%　*}" "$scale" "$work/expected.png" && break
      sleep 0.2
    done
    share=$(screen_share "${mandelbrot%%　*}" "$scale" "$work/expected.png")
    echo "info: $desktop scale $scale: first complete picture after $(echo "$(date +%s.%N) - $started" | bc | cut -c1-5) s"
    echo "info: $desktop scale $scale: picture pixels equal to the expected ones: $share"
    check "$desktop, scale $scale: the whole picture on screen at device resolution" yes \
      "$(whole_share "${mandelbrot%%　*}" "$scale" "$work/expected.png" && echo yes || echo "no: $share")"
  fi

  # Ctrl+C before any click copies the Mandelbrot picture, whole, at the window's ratio.
  send key ctrl+c
  copied=$(clipboard "$work/copied.png")
  echo "info: $desktop scale $scale: copied picture $copied"
  check "$desktop, scale $scale: Ctrl+C at start copies the picture at device resolution" "$device" "$copied"
  for _ in $(seq 100); do  # the picture may still be coming at a fractional scale
    [[ "$(pixels_differing "$work/expected.png" "$work/copied.png")" == 0 ]] && break
    sleep 0.3
    send key ctrl+c
    clipboard "$work/copied.png" >/dev/null
  done
  [[ "$scale" != "$picture_ratio" ]] &&
    echo "info: $desktop scale $scale: complete picture copied after $(echo "$(date +%s.%N) - $started" | bc | cut -c1-5) s"
  check "$desktop, scale $scale: the copy is the whole Mandelbrot picture (pixels differing)" 0 \
    "$(pixels_differing "$work/expected.png" "$work/copied.png")"

  # A click in the Mandelbrot window keeps the colour window above it.
  point=$(free_point "${mandelbrot%%　*}")
  if [[ -n "$point" ]]; then
    read -r x y <<<"$point"
    send move "$x" "$y" click left
    sleep 0.5  # nothing should change: give it time to do something wrong
    check "$desktop: colour window above the Mandelbrot window after a click in it" yes \
      "$(above "$colour" "${mandelbrot%%　*}")"
  else
    check "$desktop: part of the Mandelbrot window uncovered" yes no
  fi
}
