#!/usr/bin/env bash
# End-to-end test of the command-line renderer: the real program without a display, against the
# real windows' copies on Xvfb, and the ways a render can fail.
#   render_test.sh path/to/mandelscan
# Every process it starts is stopped by its process id.
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
out="$work/out"
mkdir -p "$out"

# only_files FOLDER NAMES...: "yes" when the folder holds exactly these files (none: empty)
only_files() {
  local folder=$1 listed
  shift
  listed=$(cd "$folder" && find . -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  [[ "$listed" == "$(printf '%s ' "$@" | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')" ]] &&
    echo yes || echo "no: $listed"
}

# --- without a display ---------------------------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --render "$out/start.png" 2>"$work/err"
check "a render needs no display: status" 0 "$?"
check "a render needs no display: nothing on stderr" "" "$(cat "$work/err")"
check "only the picture is left" yes "$(only_files "$out" start.png)"
check "the picture's size" 632x476 "$(identify -format '%wx%h' "$out/start.png")"

env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --render "$out/julia.png" --julia=-0.75,0 \
  2>"$work/err"
check "a Julia render: status" 0 "$?"

# --- against the windows' own pictures ---------------------------------------------------------
start_xvfb 1440x900
start_program "$binary"
m=$(window_of "$mandelbrot")
settled "$m" "$work/m-shown.png" || give_up "the Mandelbrot window did not settle"
xdotool key --window "$m" ctrl+c
check "Mandelbrot copy: size" 632x476 "$(clipboard_picture "$work/m-copy.png")"
check "a render without options is the Mandelbrot window's picture at start" 0 \
  "$(pixels_differing "$work/m-copy.png" "$out/start.png")"
# A click at client (224, 240) makes -0.75 + 0i the Julia constant.
j=$(window_of "$julia")
settled "$j" "$work/j-before.png" || give_up "the Julia window did not settle"
xdotool mousemove --window "$m" 224 240 click 1
settled_after "$j" "$work/j-shown.png" "$work/j-before.png" ||
  give_up "the Julia window did not show the new constant"
menu_item "$j" 2  # Copy, through the pop-up menu: the window never takes the focus
check "Julia copy: size" 632x476 "$(clipboard_picture "$work/j-copy.png")"
check "a Julia render is the Julia window's picture for that constant" 0 \
  "$(pixels_differing "$work/j-copy.png" "$out/julia.png")"
stop_program "the windows end cleanly"

# --- failures: one line, the documented status, nothing left behind --------------------------
# fails NAME STATUS PATTERN COMMAND...: runs COMMAND, checks its status and that stderr is one
# line matching PATTERN
fails() {
  local name=$1 status=$2 pattern=$3
  shift 3
  "$@" >"$work/stdout" 2>"$work/err"
  check "$name: status" "$status" "$?"
  check "$name: nothing on stdout" "" "$(cat "$work/stdout")"
  check "$name: one line on stderr" 1 "$(wc -l <"$work/err")"
  if grep -Eq "$pattern" "$work/err"; then check "$name: says why" yes yes; else
    check "$name: says why" "$pattern" "$(cat "$work/err")"
  fi
}

fails "bad option" 2 "^mandelscan: --zoom takes a number" "$binary" --render "$out/bad.png" \
  --zoom 1
fails "missing folder" 1 "^mandelscan: cannot write .*: No such file or directory$" \
  "$binary" --render "$out/none/a.png"
fails "a folder" 1 "^mandelscan: cannot write .*: it is a folder$" "$binary" --render "$out"
check "failures leave no file" yes "$(only_files "$out" start.png julia.png)"

# A full and a read-only file system: small tmpfs mounts in a private mount namespace.
# shellcheck disable=SC2016  # the inner shells expand their own arguments
if unshare --mount true 2>/dev/null; then
  small="$work/small"
  mkdir -p "$small"
  # shellcheck disable=SC2054  # the comma is the centre's own
  large=(--size 8000x8000 --zoom=100000 --center=-0.7453,0.1127)  # some 1 MB
  fails "a full file system" 1 "^mandelscan: cannot write .*: No space left on device$" \
    unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o size=64k tmpfs "$1" && exec "$2" --render "$1/a.png" "${@:3}"' bash \
    "$small" "$binary" "${large[@]}"
  unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o size=64k tmpfs "$1" && "$2" --render "$1/a.png" "${@:3}" 2>/dev/null
     ls -A "$1"' bash "$small" "$binary" "${large[@]}" >"$work/left"
  check "a full file system keeps no partial file" "" "$(cat "$work/left")"
  fails "a read-only file system" 1 "^mandelscan: cannot write .*: Read-only file system$" \
    unshare --mount --propagation private sh -c \
    'mount -t tmpfs -o ro,size=64k tmpfs "$1" && exec "$2" --render "$1/a.png"' sh "$small" \
    "$binary"
else
  echo "SKIP: no private mount namespace here, full and read-only file systems not checked"
fi

# Ctrl+C during a long render: stopped, no file, status 130.
big="$work/big"
mkdir -p "$big"
set -m  # the job gets SIGINT's default disposition, as from a terminal
"$binary" --render "$big/a.png" --size 65535x65535 --center=-0.7453,0.1127 --zoom 1000000 \
  --threads 2 2>"$work/err" &
render_pid=$!
set +m
# writing: the process has a file open in the folder (the temporary file may have no name there)
# shellcheck disable=SC2317  # called by wait_for
writing() { find "/proc/$1/fd" -lname "$2/*" 2>/dev/null | grep -q .; }
wait_for 300 writing "$render_pid" "$big"
kill -INT "$render_pid"
wait "$render_pid"
check "Ctrl+C: status" 130 "$?"
check "Ctrl+C: one line" "mandelscan: interrupted, nothing written" "$(cat "$work/err")"
check "Ctrl+C: no file left" yes "$(only_files "$big")"

# --- bounded memory: 32768 x 32768 within 32 MiB + threads x width x 1 KiB ---------------------
# Resident memory says something only without the sanitizers' quarantine and shadow memory.
libraries=$(ldd "$binary" 2>/dev/null)
if [[ $libraries == *libasan* || $libraries == *libtsan* ]]; then
  echo "sanitizer build: resident memory not checked"
else
  threads=$(nproc)
  "$binary" --render "$big/m.png" --size 32768x32768 --center=-0.7453,0.1127 --zoom 200000 &
  render_pid=$!
  peak=0
  while kill -0 "$render_pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$render_pid/status" 2>/dev/null)
    [[ -n "$hwm" ]] && ((hwm > peak)) && peak=$hwm
    sleep 0.02
  done
  wait "$render_pid"
  check "32768 x 32768: status" 0 "$?"
  bound=$((32 * 1024 + threads * 32768))  # [KiB]
  echo "32768 x 32768 on $threads threads: peak resident $peak KiB, bound $bound KiB"
  check "32768 x 32768 stays within the bound" yes "$( ((peak > 0 && peak <= bound)) && echo yes ||
    echo "no: $peak KiB")"
  rm -f "$big/m.png"
fi

# --- progress: on a terminal only ------------------------------------------------------------
# shellcheck disable=SC2054  # the comma is the centre's own
long=("$binary" --render "$big/p.png" --size 16000x16000 --center=-0.7453,0.1127 --zoom 100000
  --threads 1)
script -qec "${long[*]}" /dev/null >"$work/terminal"
check "on a terminal: status" 0 "$?"
if grep -Eq '100%  16000 of 16000 rows  [0-9.]+ s' "$work/terminal"; then
  check "on a terminal: progress shown" yes yes
else
  check "on a terminal: progress shown" "100%  16000 of 16000 rows" "$(tr '\r' '\n' <"$work/terminal")"
fi
script -qec "${long[*]} --quiet" /dev/null >"$work/terminal"
check "--quiet: nothing on the terminal" "" "$(cat "$work/terminal")"
"${long[@]}" 2>"$work/err"
check "not a terminal: nothing on stderr" "" "$(cat "$work/err")"

finish
