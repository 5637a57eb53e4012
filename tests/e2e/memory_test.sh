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
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
explorations=${2:-}
mib=${3:-64}

start_xvfb 1440x900
option=()
((mib > 0)) && option=(--tile-memory "$mib")
start_program "$binary" "${option[@]}"
m=$(window_of "$mandelbrot")
j=$(window_of "$julia")

rss() {  # resident memory of the program [KiB]
  awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"
}

# The Mandelbrot window's picture through its Copy command, once the view is complete.
copied_picture() {  # copied_picture FILE
  computed
  menu_item "$m" 2 && [[ "$(clipboard_picture "$1")" == "632x476" ]]
}

reset_view() {
  menu_item "$m" 3 || give_up "the menu did not reset the view"
  computed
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

# Waits until the program has computed the views it shows, sampling its resident memory on the
# way; a view that is never completed ends the test.
computed() { until_idle sample || give_up "the program did not complete its views" "$work/app.log"; }

# From the reset view to the view ten doublings in about the client point (x, y).
deep_view() {  # deep_view X Y
  xdotool mousemove --window "$m" "$1" "$2" click 1
  for _ in $(seq 10); do
    xdotool click --repeat 6 --delay 20 4
    computed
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
    computed
  done
  reset_view
}

if ! settled "$j" "$work/julia-start.png" || ! settled "$m" "$work/mandelbrot-start.png"; then
  give_up "the first pictures did not settle"
fi
# The start-up size: the program with its first pictures, once its pop-up menu has been shown
# (the menu's font, about 2 MiB, is read in only then).
xdotool mousemove --window "$m" 400 300 click 3
wait_for 50 menu_open || give_up "the menu did not open"
xdotool key Escape
wait_for 50 menu_closed || give_up "the menu did not close"
until_idle || give_up "the program did not come to rest"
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
  finish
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
  "$(pixels_differing "$work/deep-first.png" "$work/deep-again.png")"
# Home again, and the Julia set of 0: the pictures of the start.
reset_view
xdotool mousemove --window "$m" 320 240 click 1
settled_after "$j" "$work/julia-end.png"
check "the Julia window shows its first picture again" 0 \
  "$(pixels_differing "$work/julia-start.png" "$work/julia-end.png")"
sample
check "resident memory still within the bound" yes "$(within_bound)"

stop_program "clean shutdown"

finish
