#!/usr/bin/env bash
# Installs the Debian packages mandelscan needs: `setup.sh run` what building and running the
# explorer takes (scripts/run.sh), `setup.sh test` (the default) that and everything the tests,
# benchmarks and packaging checks take as well (scripts/test.sh).
# Touches apt only when something is missing; must run as root (or through sudo).
set -euo pipefail

mode=${1:-test}
case $mode in
  run | test) ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

# Building and running: the release preset (no tests, no benchmarks).
run_packages=(
  # build
  g++ cmake ninja-build pkg-config
  # computing core
  libhwy-dev
  # graphical user interface
  qt6-base-dev libgl-dev fonts-ipafont-gothic qt6-wayland
  # the PNG files of --render
  zlib1g-dev
  # a narrow Latin face for the read-outs
  fonts-urw-base35
)

# Testing, on top of the above.
test_packages=(
  # unit tests and benchmarks, and the shell scripts' check
  libgtest-dev libgmock-dev googletest libbenchmark-dev shellcheck
  # the source's layout check, and git for the commit-message hook's test
  clang-format git
  # the PNG encoders the renderer's benchmark measures against its own
  libspng-dev
  # end-to-end tests on a real X server, under a window manager and a Wayland compositor
  xvfb xauth xdotool xclip imagemagick bc x11-utils openbox wmctrl weston
  # two screens of their own ratios on one X server (RandR requests through libxcb)
  libxcb1-dev
  # packaging: the Debian package, its dependencies, the metadata validators and the checks a
  # Debian reviewer runs (lintian; hardening-check is in devscripts)
  dpkg-dev file desktop-file-utils appstream lintian devscripts
  # accessibility tests: a private session bus, the accessibility bus and registry, pyatspi
  dbus dbus-daemon at-spi2-core python3-pyatspi
  # end-to-end tests in GNOME and KDE Plasma sessions: the real compositors with XWayland, the
  # session's settings daemon, their D-Bus interfaces and the Wayland clipboard and input
  gnome-shell gnome-settings-daemon kwin-wayland xwayland wl-clipboard python3-dbus
  libwayland-dev plasma-wayland-protocols
  # the same in a sway session: the compositor, its screenshots and its virtual keyboard
  sway grim wtype
  # sanitizers and fuzzing
  clang libclang-rt-dev
)

packages=("${run_packages[@]}")
[[ $mode == test ]] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
# sudo resets the environment, so the front end goes on the command line: no package may stop
# to ask.
apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get)
if ((EUID != 0)); then apt_get=(sudo "${apt_get[@]}"); fi
"${apt_get[@]}" update
"${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
