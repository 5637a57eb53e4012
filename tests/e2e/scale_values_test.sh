#!/usr/bin/env bash
# End-to-end test: scale settings that are no usable ratio, or whose pictures cannot fit, end the
# program at start with one line and status 1; a sound one still gives the windows.
#   scale_values_test.sh path/to/mandelscan
set -uo pipefail
source "$(dirname "$0")/../support/e2e_lib.sh"

binary=$1
start_xvfb 1440x900

xft_dpi() { xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"; }

refused() {  # refused NAME EXPECTED-LINE-START ENV...: status 1, the line on stderr, no window
  local status line
  timeout 30 env "${@:3}" "$binary" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  # Qt's own warnings about the environment may come first; the program's line is the last.
  line=$(grep -v '^QStandardPaths:' "$work/err.txt")
  check "$1: status 1" "1" "$status"
  check "$1: one line" "yes" "$([[ $line == "$2"* && $line != *$'\n'* ]] && echo yes || echo "no: $line")"
}

for value in 0 -1 nan inf; do
  refused "QT_SCALE_FACTOR=$value" "mandelscan: QT_SCALE_FACTOR is '$value', not a finite number above zero" \
    QT_SCALE_FACTOR="$value"
done
for value in 50 1e6; do
  refused "QT_SCALE_FACTOR=$value" "mandelscan: QT_SCALE_FACTOR=$value gives a device pixel ratio of" \
    QT_SCALE_FACTOR="$value"
done
refused "QT_FONT_DPI=10000" "mandelscan: QT_FONT_DPI=10000 gives a device pixel ratio of 104.167" QT_FONT_DPI=10000
for value in 1920 10000; do
  xft_dpi "$value"
  refused "Xft.dpi: $value" "mandelscan: the X resource Xft.dpi gives a device pixel ratio of" \
    DISPLAY="$DISPLAY"
done

# A sound setting, and one Qt ignores, still give the three windows.
for setting in "Xft.dpi 192" "QT_SCREEN_SCALE_FACTORS=0"; do
  if [[ $setting == Xft.dpi* ]]; then
    xft_dpi 192
    start_program "$binary"
  else
    xft_dpi 96
    QT_SCREEN_SCALE_FACTORS=0 start_program "$binary"
  fi
  check "$setting: the three windows" "yes" "$(shows "$mandelbrot" "$julia" "$colour" && echo yes)"
  stop_program "$setting: a clean end"
done

finish
