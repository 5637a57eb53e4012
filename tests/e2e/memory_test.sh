#!/usr/bin/env bash
# End-to-end test of the bound on tile memory: the real program on a real X server (Xvfb) with
# a small bound, driven with xdotool through explorations of new areas: a press that anchors the
# zoom (and sets the Julia constant), ten doublings in, a few drags, reset. Checks that the
# resident memory never passes the bound plus the size at start-up, that the explorations did
# fill the bound, and that a deep view shown again after the tiles behind it had to give way
# shows exactly the picture it showed the first time.
#   memory_test.sh path/to/mandelscan [explorations] [MiB]
# With explorations given, it makes that many, prints the resident memory after each and checks
# only the bound (MiB 0: the program's default bound, the option left out). A sanitizer build
# keeps freed memory in quarantine, so there only the pictures are checked. Every process it
# starts is stopped by its process id.
set -uo pipefail

binary=$1
explorations=${2:-}
mib=${3:-64}
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
failures=0
passes=0

cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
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

# Xvfb picks a free display and reports it on the given descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
exec 3>&-
if [[ ! -s "$work/display" ]]; then
  echo "FAIL Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

option=()
((mib > 0)) && option=(--tile-memory "$mib")
"$binary" "${option[@]}" >"$work/app.log" 2>&1 &
app_pid=$!

window_of() {  # window id of the program's window with this exact caption
  xdotool search --all --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n1
}

mandelbrot="マンデルブロ集合　　Ver.2015.04.01"
julia="ジュリア集合"
m=""
j=""
for _ in $(seq 600); do  # up to 30 s: sanitizer builds on a loaded machine start slowly
  m=$(window_of "$mandelbrot")
  j=$(window_of "$julia")
  [[ -n "$m" && -n "$j" ]] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ -z "$m" || -z "$j" ]]; then
  echo "FAIL the windows did not appear"
  cat "$work/app.log"
  exit 1
fi

rss() {  # resident memory of the program [KiB]
  awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"
}

# Captures window $1 into $2 once its picture has settled: unchanged over 1.5 s.
settled() {
  local previous="$work/settle-previous.png" same=0
  import -window "$1" "$previous"
  for _ in $(seq 200); do
    sleep 0.3
    import -window "$1" "$2"
    if [[ "$(compare -metric AE "$previous" "$2" null: 2>&1 | cut -d' ' -f1)" == "0" ]]; then
      same=$((same + 1))
      ((same >= 5)) && return 0
    else
      same=0
      cp "$2" "$previous"
    fi
  done
  return 1
}

# The Mandelbrot window's picture through its Copy command: pointer still, picture settled.
copied_picture() {  # copied_picture FILE
  settled "$m" "$work/window.png"
  xdotool mousemove --window "$m" 400 300 click 3
  sleep 0.5
  xdotool key Down Down Return
  for _ in $(seq 50); do
    xclip -selection clipboard -t image/png -o >"$1" 2>/dev/null &&
      [[ "$(identify -format '%wx%h' "$1" 2>/dev/null)" == "632x476" ]] && return 0
    sleep 0.2
  done
  return 1
}

reset_view() {
  xdotool mousemove --window "$m" 400 300 click 3
  sleep 0.5
  xdotool key Down Down Down Return
}

# Resident memory says something only without the sanitizers' quarantine and shadow memory.
measured=yes
libraries=$(ldd "$binary" 2>/dev/null)
[[ $libraries == *libasan* || $libraries == *libtsan* ]] && measured=no

within_bound() {  # yes, or why not
  if [[ $measured == no ]]; then
    echo yes
  elif ((peak <= start + bound)); then
    echo yes
  else
    echo "no: peak $peak KiB, $((peak - start - bound)) KiB above"
  fi
}

peak=0
sample() {
  local now
  now=$(rss)
  ((now > peak)) && peak=$now
}

# From the reset view to the view ten doublings in about the client point (x, y).
deep_view() {  # deep_view X Y
  xdotool mousemove --window "$m" "$1" "$2" click 1
  for _ in $(seq 10); do
    xdotool click --repeat 6 --delay 20 4
    sleep 0.6
    sample
  done
}
# Exploration n: anchored at a point a few client pixels from the others around the seahorse
# valley (a few hundred pixels apart after ten doublings; no two alike among the first 100),
# then in, across and back.
explore() {  # explore N
  deep_view $((174 + (37 * $1) % 101)) $((203 + (53 * $1) % 101))
  local dx dy
  for step in 1 2 3; do
    dx=$((step % 2 == 0 ? 150 : -150))
    dy=$((step == 2 ? 100 : -60))
    xdotool mousemove --window "$m" 316 238 mousedown 1 \
      mousemove --window "$m" $((316 + dx / 2)) $((238 + dy / 2)) \
      mousemove --window "$m" $((316 + dx)) $((238 + dy)) mouseup 1
    sleep 0.8
    sample
  done
  reset_view
  sleep 0.5
  sample
}

if ! settled "$j" "$work/julia-start.png" || ! settled "$m" "$work/mandelbrot-start.png"; then
  echo "FAIL the first pictures did not settle"
  exit 1
fi
# The start-up size: the program with its first pictures, once its pop-up menu has been shown
# (the menu's font, about 2 MiB, is read in only then).
xdotool mousemove --window "$m" 400 300 click 3
sleep 0.5
xdotool key Escape
sleep 0.5
start=$(rss)
bound=$((mib > 0 ? mib * 1024 : 0))
echo "resident at start-up: $start KiB; bound ${mib} MiB (0: the default)"

if [[ -n "$explorations" ]]; then
  for n in $(seq "$explorations"); do
    explore "$n"
    echo "after $n explorations: resident $(rss) KiB, peak $peak KiB"
  done
  if ((bound > 0)); then
    check "resident memory within the bound plus the start-up size" yes "$(within_bound)"
  fi
  echo "$passes passed, $failures failed"
  [[ $failures -eq 0 ]]
  exit
fi

# A deep view at -0.75 + 0.1i, as it looks with its tiles freshly computed (of the 51 colours
# of the counts, it shows a good score).
deep_view 224 253
copied_picture "$work/deep-first.png" || echo "no picture copied"
colours=$(identify -format '%k' "$work/deep-first.png" 2>/dev/null)
check "the deep view has a picture worth comparing" yes \
  "$( ((${colours:-0} > 10)) && echo yes || echo "no: ${colours:-no} colours")"
reset_view
explore 2
# Explore new areas until the tiles have filled the bound, and then some more, so that the
# least recently used tiles, those of the first deep view among them, have been released.
full=no
for n in $(seq 3 14); do
  explore "$n"
  if ((peak >= start + bound * 3 / 4)); then
    [[ $full == yes ]] && break
    full=yes
  fi
done
echo "resident: start-up $((start / 1024)) MiB, peak $((peak / 1024)) MiB"
[[ $measured == no ]] && full=yes && echo "sanitizer build: resident memory not checked"
check "the explorations filled the bound" yes "$full"
check "resident memory within the bound plus the start-up size" yes "$(within_bound)"

# The first deep view again: computed anew, the same picture.
deep_view 224 253
copied_picture "$work/deep-again.png" || echo "no picture copied"
check "the deep view shows the same picture again" 0 \
  "$(compare -metric AE "$work/deep-first.png" "$work/deep-again.png" null: 2>&1 | cut -d' ' -f1)"
# Home again, and the Julia set of 0: the pictures of the start.
reset_view
xdotool mousemove --window "$m" 320 240 click 1
settled "$j" "$work/julia-end.png"
check "the Julia window shows its first picture again" 0 \
  "$(compare -metric AE "$work/julia-start.png" "$work/julia-end.png" null: 2>&1 | cut -d' ' -f1)"
sample
check "resident memory still within the bound" yes "$(within_bound)"

kill -TERM "$app_pid"
wait "$app_pid"
status=$?
app_pid=""
check "clean shutdown" "0" "$status"
[[ $status -ne 0 ]] && cat "$work/app.log"

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
