# shellcheck shell=bash
# The checks every desktop session test makes (sourced by gnome_test.sh, kwin_test.sh and
# sway_test.sh, which define how to reach their compositor):
#   windows           the program's windows, bottom of the stack first, one a line:
#                     title|client x y w h (logical)|wayland or x11|focus or -|
#                     minimized, hidden (by the compositor) or -
#   screenshot FILE   the composited screen at device resolution
#   send STEP...      input: move X Y (logical), click|press|release left|middle|right,
#                     key NAME[+NAME], wait MS
#   close_window TITLE  the compositor's close request, as its close button sends it
#   move_window TITLE X Y  the window's frame to logical X, Y, as the user drags it
#   minimize_window TITLE  (where the compositor offers it) the window minimised, as its
#                          title bar's button does
# and may set activation_keeps_place=yes where the compositor grants the activation token the
# program asks for once the menu has closed (KWin 6: the recalled window stays where it was),
# and $binary, $expected_picture, $socket (WAYLAND_DISPLAY) and DISPLAY; clipboard FILE comes
# from sessions_lib.sh.

# qt_at_least VERSION: the Qt the program is built with is VERSION or later. (Asked often from
# a subshell, $(...), where a give_up would end only that: whether pkg-config knows Qt is asked
# here, in the test's own shell.)
pkg-config --exists Qt6Core || give_up "pkg-config knows no Qt6Core"
qt_at_least() { pkg-config --atleast-version="$1" Qt6Core; }

# native_ratio SCALE: the device pixel ratio a native Wayland window gets at an output scale. Qt
# 6.4 renders at the next integer ratio above a fractional scale; Qt 6.5 and later at the scale
# itself, which the compositor tells through wp_fractional_scale_v1.
native_ratio() {
  if qt_at_least 6.5; then echo "$1"; else
    awk -v s="$1" 'BEGIN { r = int(s); if (r < s) r++; print r }'; fi
}

# token_activation: Qt 6.8 and later activate a native Wayland window with a token asked for
# from the window with the focus (xdg_activation_v1), which the program gets again from a set
# window once the pop-up menu has closed.
token_activation() { qt_at_least 6.8; }

# The window list once for a series of questions: set snapshot=$(windows), then unset it.
snapshot=""
window_list() { if [[ -n "$snapshot" ]]; then echo "$snapshot"; else windows; fi; }
line_of() { window_list | grep "^$1" | tail -n1; }  # the topmost window whose title starts so
rect_of() { line_of "$1" | cut -d'|' -f2; }
focus_of() { line_of "$1" | cut -d'|' -f4; }  # focus or -
has_focus() { [[ "$(focus_of "$1")" == focus ]]; }
# colour_client: the colour window's client area, its listed size less the frame the toolkit
# draws, measured on the Mandelbrot window's 632 x 476 client area (none where the compositor
# draws the frames): 255x74 where the frame goes around it instead of cutting into it.
colour_client() {
  awk -v m="$(rect_of "${mandelbrot%%　*}")" -v c="$(rect_of "$colour")" 'BEGIN {
    split(m, a, " "); split(c, b, " ")  # logical pixels: fractions at a fractional scale
    printf "%.0fx%.0f\n", b[3] - (a[3] - 632), b[4] - (a[4] - 476) }'
}
stack_position() {  # 0 for the bottom window
  window_list | awk -F'|' -v t="$1" 'index($1, t) == 1 {n = NR - 1} END {print n}'
}
above() {  # "yes" when window $1 lies above window $2
  local a b
  a=$(stack_position "$1")
  b=$(stack_position "$2")
  [[ -n "$a" && -n "$b" && $a -gt $b ]] && echo yes || echo "no ($(window_list | cut -d'|' -f1 | paste -sd,))"
}
colour_away() {  # closed, minimised or hidden
  local l
  l=$(line_of "$colour")
  [[ -z "$l" || "$l" == *"|minimized" || "$l" == *"|hidden" ]]
}
overlap() {  # overlap "x y w h" "x y w h": succeeds when the two rectangles overlap
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, p, " "); split(b, q, " ")
    exit !(p[1] < q[1] + q[3] && q[1] < p[1] + p[3] && p[2] < q[2] + q[4] && q[2] < p[2] + p[4]) }'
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
picture_origin() {  # may be a fraction where the stage holds device pixels
  awk -v r="$1" 'BEGIN { split(r, a, " "); side = (a[3] - 632) / 2
                         print a[1] + side, a[2] + a[4] - 476 - side }'
}

# free_point TITLE: a logical point in the window's picture that no window above covers.
free_point() {
  local rect others=() line t r ox oy px py covered o
  rect=$(rect_of "$1")
  read -r ox oy <<<"$(picture_origin "$rect" | awk '{printf "%d %d", $1, $2}')"
  local below=yes
  while IFS='|' read -r t r _; do
    [[ "$t" == "$1"* ]] && { below=no; continue; }
    [[ $below == no ]] && others+=("$r")
  done < <(window_list)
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
  local title=$1 ratio=$2 ox oy t r below=yes
  read -r ox oy <<<"$(picture_origin "$(rect_of "$title")")"
  panel_box "$ratio"
  while IFS='|' read -r t r _; do
    [[ "$t" == "$title"* ]] && { below=no; continue; }
    [[ $below == no ]] || continue
    # with a margin for the shadows compositors draw around windows
    awk -v r="$ratio" -v rect="$r" -v ox="$ox" -v oy="$oy" 'BEGIN { split(rect, a, " ")
      x = a[1] - ox - 40; y = a[2] - oy - 40; w = a[3] + 80; h = a[4] + 80
      print int(x * r) "," int(y * r) " " int((x + w) * r) "," int((y + h) * r) }'
  done < <(window_list)
}

# screen_share TITLE RATIO EXPECTED.png: "equal/total" device pixels of the window's picture on
# the screen against EXPECTED.png, what lies over it left out.
screen_share() {
  local ox oy masks=() share
  snapshot=$(windows)
  read -r ox oy <<<"$(picture_origin "$(rect_of "$1")")"
  mapfile -t masks < <(masks_over "$1" "$2")
  snapshot=""
  screenshot "$work/screen.png" || { echo "0/1"; return; }
  local x y found
  x=$(awk -v v="$ox" -v r="$2" 'BEGIN {printf "%.0f", v * r}')
  y=$(awk -v v="$oy" -v r="$2" 'BEGIN {printf "%.0f", v * r}')
  # Where a frame drawn by the toolkit lies around the client area is the toolkit's own: the
  # picture is looked for a few device pixels around, by a patch of it below the panels.
  # (ImageMagick 6 reports a match as "0 @ X,Y", ImageMagick 7 as "0 (0) @ X,Y".)
  convert "$3" -crop 96x96+$((140 * ${2%.*}))+$((100 * ${2%.*})) +repage "$work/patch.png"
  convert "$work/screen.png" -crop 112x112+$((x + 140 * ${2%.*} - 8))+$((y + 100 * ${2%.*} - 8)) +repage \
    "$work/patch-area.png"
  found=$(compare -metric AE -subimage-search "$work/patch-area.png" "$work/patch.png" null: 2>&1 |
          sed -n 's/^0\( (0)\)\{0,1\} @ \([0-9]*\),\([0-9]*\).*/\2 \3/p')
  if [[ -n "$found" ]]; then
    x=$((x + ${found% *} - 8))
    y=$((y + ${found#* } - 8))
  fi
  equal_share "$work/screen.png" "$x" "$y" "$3" "${masks[@]}"
}
# where_differing A.png B.png: how many pixels of two pictures of one size differ, inside and in
# the last column and row (where a toolkit's or compositor's rounding at a fractional scale
# shows).
where_differing() {
  local size w h
  size=$(identify -format '%wx%h' "$1")
  w=${size%x*} h=${size#*x}
  compare "$1" "$2" -compose src -highlight-color white -lowlight-color black "$work/differing.png" 2>/dev/null
  differing_in() {
    convert "$work/differing.png" -crop "$1" +repage -format '%[fx:mean*w*h]' info: | awk '{printf "%.0f", $1}'
  }
  echo "$(differing_in "$((w - 1))x$((h - 1))+0+0") inside," \
    "$(differing_in "1x$h+$((w - 1))+0") in the last column, $(differing_in "${w}x1+0+$((h - 1))") in the last row"
}
whole_share() { local s; s=$(screen_share "$@"); [[ "$s" == */* && "${s%/*}" == "${s#*/}" ]]; }

# colour_recall_checks DESKTOP [MENU_WINDOW [PUT_AWAY...]]: the colour window, moved by the user
# and closed (or put away by the command PUT_AWAY), is brought back by 色調整... (of the Mandelbrot
# window, or MENU_WINDOW) above both set windows, on X11 where the user left it and with the focus;
# a click in the Mandelbrot window afterwards takes the focus there.
colour_recall_checks() {
  local desktop=$1 menu_window=${2:-${mandelbrot%%　*}} point x y put_away=(close_window "$colour")
  (($# > 2)) && put_away=("${@:3}")
  local to=(1180 720) before place
  before=$(rect_of "$colour")
  [[ "$before" == "${to[*]} "* ]] && to=(1100 680)
  move_window "$colour" "${to[@]}"
  colour_moved() { place=$(rect_of "$colour"); [[ -n "$place" && "$place" != "$before" ]]; }
  wait_on_program colour_moved
  echo "info: $desktop scale $scale: colour window moved to $place"
  "${put_away[@]}"
  wait_on_program colour_away
  check "$desktop: ${put_away[0]} puts the colour window away" "" \
    "$(colour_away || line_of "$colour")"
  colour_back() {  # mapped and laid out (a window just mapped may not have its size yet)
    local l
    l=$(line_of "$colour")
    [[ -n "$l" && "$l" == *"|-" && "$(cut -d'|' -f2 <<<"$l")" != "0 0 0 0" ]]
  }
  for _ in 1 2 3; do
    point=$(free_point "$menu_window") || break
    read -r x y <<<"$point"
    # One series of input: the compositor offers no way to wait on a client's pop-up menu.
    send move "$x" "$y" wait 200 click right wait 1000 key down key return || echo "info: input refused: ${answer:-}"
    wait_on_program colour_back && break
  done
  snapshot=$(windows)
  window_list | sed 's/^/info: after the colour menu: /'
  check "$desktop: 色調整... brings the colour window back" "-" "$(line_of "$colour" | cut -d'|' -f5)"
  check "$desktop: ... above the Mandelbrot window" yes "$(above "$colour" "${mandelbrot%%　*}")"
  check "$desktop: ... above the Julia window" yes "$(above "$colour" "$julia")"
  check "$desktop: ... with its client area" 255x74 "$(colour_client)"
  # A Wayland client can neither place its windows nor activate one without a token. Qt 6.4
  # asks for that token from the window with the focus, which none has once the pop-up menu
  # has closed: there the program maps the window anew, and the compositor places it anew and
  # decides on its focus. With Qt 6.8 the program keeps the window mapped and has it activated
  # once a set window has the focus again: where the compositor grants that, the window comes
  # back where the user left it (a closed one is placed anew), with the focus; where it does not
  # (GNOME Shell 48 grants none for the serial Qt sends), the program maps it anew after a
  # second, and the compositor places and focuses it.
  local kept_mapped=yes
  [[ "${put_away[0]}" == close_window ]] && kept_mapped=no
  if [[ "$(line_of "$colour" | cut -d'|' -f3)" == x11 ]]; then
    check "$desktop: ... to its place" "$place" "$(rect_of "$colour")"
    check "$desktop: ... with the focus" focus "$(focus_of "$colour")"
  elif token_activation; then
    snapshot=""  # a window mapped anew may get the focus after it is listed
    wait_on_program has_focus "$colour"
    snapshot=$(windows)
    if [[ $kept_mapped == yes && "${activation_keeps_place:-}" == yes ]]; then
      check "$desktop: ... to its place" "$place" "$(rect_of "$colour")"
    fi
    check "$desktop: ... with the focus" focus "$(focus_of "$colour")"
  fi
  [[ "$(line_of "$colour" | cut -d'|' -f3)" == x11 ]] ||
    echo "info: $desktop: the colour window came back at $(rect_of "$colour")" \
      "(left at $place), focus: $(focus_of "$colour")"
  snapshot=""
  point=$(free_point "${mandelbrot%%　*}")
  if [[ -n "$point" ]]; then
    read -r x y <<<"$point"
    send move "$x" "$y" click left
    wait_on_program has_focus "${mandelbrot%%　*}"
    check "$desktop: a click in the Mandelbrot window then takes the focus there" focus \
      "$(focus_of "${mandelbrot%%　*}")"
    check "$desktop: ... the colour window still above it" yes "$(above "$colour" "${mandelbrot%%　*}")"
  fi
}

# run_session_checks DESKTOP SCALE
run_session_checks() {
  local desktop=$1 scale=$2 started picture_ratio device platform share point copied x y

  started=$(date +%s.%N)
  (unset QT_QPA_PLATFORM
   export WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=$desktop
   # Qt's Wayland plugin never destroys the clipboard's data source at exit, and with it the
   # copied picture: under the leak checker that would turn every clean exit into status 134.
   export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
   # APP_WAYLAND_DEBUG=1 logs the program's Wayland traffic into app.log.
   WAYLAND_DEBUG=${APP_WAYLAND_DEBUG:-} exec "$binary") >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_on_program three_windows || give_up "the three windows did not appear" "$work/app.log"
  # Placed and focused: the list stays the same for half a second.
  local previous="" now
  for _ in $(seq 60); do
    now=$(windows)
    [[ "$now" == "$previous" && "$now" == *"|focus|"* ]] && break
    previous=$now
    sleep 0.5
  done
  send move 2 $((900 - 2))  # the pointer out of the pictures' way, into the screen's corner
  check "program running" 0 "$(kill -0 "$app_pid" 2>/dev/null; echo $?)"
  platform=$(line_of "${mandelbrot%%　*}" | cut -d'|' -f3)
  windows | sed 's/^/info: window /'
  echo "info: $desktop scale $scale: platform $platform"
  check "$desktop, scale $scale: native Wayland window by default" wayland "$platform"

  picture_ratio=$(native_ratio "$scale")
  at_ratio() { awk -v a="$1" -v r="$picture_ratio" 'BEGIN { printf "%.0f", a * r }'; }
  device=$(at_ratio 632)x$(at_ratio 476)
  # Between two levels (a fractional ratio) the picture is the painter's stretched one.
  local mode=counts
  [[ "$picture_ratio" == *.* ]] && mode=paint
  "$expected_picture" "$mode" "$(at_ratio 128)" "$(at_ratio -320)" "$(at_ratio -240)" \
    "$(at_ratio 632)" "$(at_ratio 476)" "$work/expected.png"

  # The focus starts in the Mandelbrot window, which no set window covers; the colour window is
  # above it.
  check "$desktop: focus at start in the Mandelbrot window" focus \
    "$(focus_of "${mandelbrot%%　*}")"
  if overlap "$(rect_of "${mandelbrot%%　*}")" "$(rect_of "$julia")"; then
    check "$desktop: Julia window not over the Mandelbrot window" yes \
      "$(above "${mandelbrot%%　*}" "$julia")"
  fi
  check "$desktop: colour window above the Mandelbrot window at start" yes \
    "$(above "$colour" "${mandelbrot%%　*}")"
  check "$desktop: colour window's client area at start" 255x74 "$(colour_client)"

  # The first complete picture on the screen (where the compositor gives screenshots: KWin 6
  # on its software renderer has none).
  if [[ "${screenshots:-yes}" != yes ]]; then
    echo "info: $desktop scale $scale: the picture on screen not checked: no screenshots"
  elif [[ "$scale" == "$picture_ratio" ]]; then
    # Qt 6.8 paints the client area into the window's buffer at the offset of the frame it draws
    # itself, its margins times the ratio, each rounded: at a fractional ratio a margin of an
    # odd number of pixels comes to a half device pixel, and the client area's last device
    # column and row stay unpainted (the screen shows what lies behind; measured under GNOME
    # Shell 48 from the program's own buffer). That edge is the toolkit's: on screen the rest of
    # the picture is compared, and the copy, whole.
    local on_screen=$work/expected.png
    if [[ "$scale" == *.* && "$(rect_of "${mandelbrot%%　*}" | cut -d' ' -f3,4)" != "632 476" ]]; then
      on_screen=$work/expected-inner.png
      convert "$work/expected.png" -crop "$(($(at_ratio 632) - 1))x$(($(at_ratio 476) - 1))+0+0" \
        +repage "$on_screen"
      echo "info: $desktop scale $scale: the frame is the toolkit's: on screen the picture without" \
        "its last device column and row"
    fi
    local deadline=$((SECONDS + 90))
    while ((SECONDS < deadline)); do
      whole_share "${mandelbrot%%　*}" "$scale" "$on_screen" && break
      sleep 0.2
    done
    share=$(screen_share "${mandelbrot%%　*}" "$scale" "$on_screen")
    echo "info: $desktop scale $scale: first complete picture after $(echo "$(date +%s.%N) - $started" | bc | cut -c1-5) s"
    echo "info: $desktop scale $scale: picture pixels equal to the expected ones: $share"
    [[ "${share%/*}" == "${share#*/}" || "$share" == 0/1 ]] ||
      echo "info: $desktop scale $scale: ... differing $(where_differing "$work/share-expected.png" "$work/share-screen.png")"
    check "$desktop, scale $scale: the whole picture on screen at device resolution" yes \
      "$(whole_share "${mandelbrot%%　*}" "$scale" "$on_screen" && echo yes || echo "no: $share")"
  fi

  # Ctrl+C before any click copies the Mandelbrot picture, whole, at the window's ratio.
  # A key sent through the compositor's input interface was seen lost once on a loaded machine:
  # up to three presses (the focus was checked above).
  rm -f "$work/copied.png"
  for _ in 1 2 3; do
    send key ctrl+c
    copied=$(clipboard "$work/copied.png") && break
  done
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
    "$([[ -s "$work/copied.png" ]] && pixels_differing "$work/expected.png" "$work/copied.png" || echo "nothing copied")"

  if [[ "$scale" != "$picture_ratio" && "${screenshots:-yes}" == yes ]]; then
    # On the screen the compositor reduces the device-resolution picture: GNOME Shell 43 and
    # KWin 5.27 sample it bilinearly at the window's logical place, which at a fractional scale
    # can fall between device pixels (then every pixel on the screen is a mix of its
    # neighbours). The two candidates are drawn the same way at that place, the device picture
    # reduced and the ratio-1 picture enlarged, and a band of the screen's picture (logical 150
    # to 600 across, 90 to 195 down: below the panels, above where the colour window may lie)
    # lies nearer to the first. For a compositor that puts the window on whole device pixels
    # instead, the band is also taken there, at the nearest device pixel and one either side;
    # the best match is kept.
    local size band ox oy near="" far="" x0 y0 fx fy dx dy d at phase
    size=$(awk -v s="$scale" 'BEGIN { printf "%.0fx%.0f", 632 * s, 476 * s }')
    band=$(awk -v s="$scale" 'BEGIN { printf "%.0fx%.0f+%.0f+%.0f", 450 * s, 105 * s, 150 * s, 90 * s }')
    "$expected_picture" counts 128 -320 -240 632 476 "$work/ratio-1.png"
    read -r ox oy <<<"$(picture_origin "$(rect_of "${mandelbrot%%　*}")")"
    read -r x0 y0 fx fy <<<"$(awk -v x="$ox" -v y="$oy" -v s="$scale" 'BEGIN {
      a = x * s; b = y * s; printf "%d %d %g %g", int(a), int(b), a - int(a), b - int(b) }')"
    drawn() {  # drawn PICTURE ENLARGEMENT PHASE OUT.png: the band of PICTURE as sampled on screen
      convert "$1" -virtual-pixel edge -interpolate Bilinear -filter point \
        -define "distort:viewport=$size+0+0" -distort SRT "0,0 $2 0 $3" +repage \
        -crop "$band" +repage "$4"
    }
    screenshot "$work/screen.png"
    for at in "0 0 $fx,$fy" "0 0 0,0" "-1 0 0,0" "1 0 0,0" "0 -1 0,0" "0 1 0,0" "-1 -1 0,0" \
              "1 1 0,0" "-1 1 0,0" "1 -1 0,0"; do
      read -r dx dy phase <<<"$at"
      if [[ ! -f "$work/device-$phase.png" ]]; then
        drawn "$work/expected.png" "$(awk -v s="$scale" -v r="$picture_ratio" 'BEGIN { print s / r }')" \
          "$phase" "$work/device-$phase.png"
        drawn "$work/ratio-1.png" "$scale" "$phase" "$work/ratio-1-$phase.png"
      fi
      convert "$work/screen.png" -crop "$size+$((x0 + dx))+$((y0 + dy))" +repage -crop "$band" \
        +repage "$work/screen-band.png"
      d=$(compare -metric RMSE "$work/device-$phase.png" "$work/screen-band.png" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
      if [[ -z "$near" ]] || awk -v d="$d" -v n="$near" 'BEGIN { exit !(d < n) }'; then
        near=$d
        far=$(compare -metric RMSE "$work/ratio-1-$phase.png" "$work/screen-band.png" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
      fi
    done
    echo "info: $desktop scale $scale: picture on screen (placed at device $(awk -v x="$ox" -v y="$oy" -v s="$scale" 'BEGIN { print x * s ", " y * s }')): distance to the reduced device picture $near, to the enlarged ratio-1 picture $far"
    check "$desktop, scale $scale: on screen the reduced device-resolution picture, not an enlarged ratio-1 one" yes \
      "$(awk -v n="$near" -v f="$far" 'BEGIN { print (n < f / 2) ? "yes" : "no" }')"
  fi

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

  colour_recall_checks "$desktop"
  if declare -F minimize_window >/dev/null; then
    colour_recall_checks "$desktop, minimised" "${mandelbrot%%　*}" minimize_window "$colour"
  fi

  # The colour window closed by the user refuses nothing when the program ends.
  close_window "$colour"
  wait_on_program colour_away
  sigterm_checks "$desktop: SIGTERM with the colour window closed"
}

# sigterm_checks WHAT: SIGTERM ends the program within 10 s, with status 0.
sigterm_checks() {
  local ended=no status
  kill -TERM "$app_pid"
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.1
  done
  check "$1 ends the program" yes "$ended"
  if [[ $ended == yes ]]; then
    wait "$app_pid"
    status=$?
    app_pid=""
    check "$1: ... with status 0" 0 "$status"
  fi
}
