#!/usr/bin/env bash
# Installs what is missing for building and running, builds the explorer and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The explorer's own rule (app/main.cpp): without a display, and with no platform asked for, it
# cannot start. Said before the install and the build, which go on all the same.
platform_asked=no
for arg in "$@"; do
  [[ $arg =~ ^--?platform(=.*)?$ ]] && platform_asked=yes
done
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} &&
      $platform_asked == no ]]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the explorer will not" \
    "start; installing and building all the same" >&2
fi

scripts/setup.sh run
# Configured once; the build configures again by itself when a CMakeLists.txt changes.
build=build/release
if [[ ! -f $build/CMakeCache.txt || ! -f $build/build.ninja ||
      CMakePresets.json -nt $build/build.ninja ]]; then
  cmake --preset release
fi
cmake --build --preset release
exec "$build/app/mandelscan" "$@"
