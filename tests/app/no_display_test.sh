#!/usr/bin/env bash
# The real program in a terminal: --help, --version and mistakes need no display, and a display
# that cannot be opened (none set, an unreachable X server, no Wayland compositor, a platform
# plugin that does not exist) gives one line on stderr and status 1, never an abort.
#   no_display_test.sh path/to/mandelscan VERSION
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
version=$2

# A display number that no server has: its socket does not exist.
unreachable=":$((RANDOM % 1000 + 5000))"
while [[ -e "/tmp/.X11-unix/X${unreachable#:}" ]]; do unreachable=":$((${unreachable#:} + 1))"; done

# name | environment (space-separated, after env -i) | arguments | status | stdout | stderr
cases=(
  "version||--version|0|mandelscan $version|"
  "help without a display||--help|0|*Usage: *|"
  "unknown option||--frobnicate|2||mandelscan: Unknown option 'frobnicate'. (see '$binary --help')"
  "no display set|||1||mandelscan: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)"
  "unreachable X server|DISPLAY=$unreachable LANG=C.UTF-8||1||mandelscan: cannot open a display (could not connect to display $unreachable)"
  # Where the locale is not UTF-8, Qt 6.8 first says so; the reason stays the connection's.
  "unreachable X server, C locale|DISPLAY=$unreachable LC_ALL=C||1||mandelscan: cannot open a display (could not connect to display $unreachable)"
  "no Wayland compositor|XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=nowhere||1||mandelscan: cannot open a display (*)"
  "X11 asked for, none there|QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=nowhere XDG_RUNTIME_DIR=$work||1||mandelscan: cannot open a display (could not connect to display*)"
  "no such platform plugin|QT_QPA_PLATFORM=nosuchplatform DISPLAY=$unreachable||1||mandelscan: cannot open a display (*nosuchplatform*)"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name environment arguments want_status want_out want_err <<<"$entry"
  # shellcheck disable=SC2086  # environment and arguments are word lists
  env -i PATH="$PATH" HOME="$work" $environment timeout 60 "$binary" $arguments \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  check "$name: status" "$want_status" "$status"
  check "$name: lines on stderr" "$([[ -n "$want_err" ]] && echo 1 || echo 0)" \
    "$(wc -l <"$work/err")"
  err=$(cat "$work/err")
  # shellcheck disable=SC2053  # the expectations may hold patterns
  if [[ "$err" == $want_err ]]; then check "$name: stderr" yes yes; else
    check "$name: stderr" "$want_err" "$err"; fi
  out=$(cat "$work/out")
  # shellcheck disable=SC2053
  if [[ "$out" == $want_out ]]; then check "$name: stdout" yes yes; else
    check "$name: stdout" "$want_out" "$(head -c 300 "$work/out")"; fi
done

finish
