#!/usr/bin/env bash
# CI stage: the build and the tests again on Debian 13 (trixie), in a chroot.
#
# The chroot is made once per machine and package list with debootstrap, from the archive apt
# uses, and scripts/setup.sh installs everything in it; it is kept under $cache, keyed by a
# hash of the package list, and each run works on a throw-away overlay over it, so a run
# starts from the installed system and leaves it untouched. Each run:
#   - copies a clean export of HEAD into the chroot (MANDELSCAN_CI_SOURCE=worktree takes the
#     work tree with its uncommitted changes instead, without build/),
#   - runs the README's test command, scripts/test.sh, with CI=true: setup (nothing left to
#     install), the dev build with warnings as errors, and every test.
# Everything runs in private mount, network and process namespaces: the chroot's X servers
# cannot take a display number (an abstract socket) another X server on the machine uses,
# every bind mount disappears with the namespace also when a step fails, and a test killed at
# its timeout cannot leave its D-Bus or AT-SPI processes behind.
#
# Usage: scripts/ci-debian13.sh [--prepare]   (as root; --prepare only makes the chroot)
# Environment: MANDELSCAN_CI_CACHE (default /var/cache/mandelscan-ci),
#              MANDELSCAN_CI_MIRROR (default: the first Debian archive apt is configured with),
#              MANDELSCAN_CI_SOURCE (head | worktree), MANDELSCAN_CI_KEEP=1 keeps the run's
#              overlay (build tree and test logs) for inspection, MANDELSCAN_CI_TIMEOUT
#              (seconds, default 3600) bounds each step in the chroot.
set -euo pipefail
cd "$(dirname "$0")/.."

suite=trixie
cache=${MANDELSCAN_CI_CACHE:-/var/cache/mandelscan-ci}
mirror=${MANDELSCAN_CI_MIRROR:-}
if [[ -z "$mirror" ]]; then
  mirror=$(grep -rhoE '^(URIs:|deb) *http[^ ]*/debian/?( |$)' /etc/apt/sources.list \
             /etc/apt/sources.list.d 2>/dev/null | grep -oE 'http[^ ]*' | head -n 1 || true)
  mirror=${mirror:-http://deb.debian.org/debian}
fi
# Tools of the CI run itself, not of the project: a compiler cache kept between runs.
ci_packages=(ccache)

if ((EUID != 0)); then
  echo "ci-debian13: must run as root (debootstrap, chroot, namespaces)" >&2
  exit 2
fi

# The stage's own tool, which the project's setup does not install.
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
fi

stamp() { date +%s; }
elapsed() { echo "$(( $(stamp) - $1 )) s"; }
t_stage=$(stamp)

# The package list: setup.sh and whatever lists of packages sit beside it.
key_files=(scripts/setup.sh)
for f in scripts/packages* scripts/*.packages scripts/deps/*; do
  [[ -f "$f" ]] && key_files+=("$f")
done
key=$( { echo "$suite $mirror ${ci_packages[*]}"; cat "${key_files[@]}"; } | sha256sum | cut -c1-16)
base=$cache/$suite-$key
mkdir -p "$cache"

# Runs "$@" (a shell command line, in the chroot at $1) inside private namespaces, with /proc,
# /sys, /dev, /dev/pts and a fresh /dev/shm mounted and unmounted again on every way out.
# NET=own gives it the machine's network (needed only to install packages).
in_chroot() {
  local root=$1; shift
  local net=(--net)
  [[ "${NET:-}" == own ]] && net=()
  # A stage that hangs is ended as a whole (every test has its own, shorter timeout).
  # shellcheck disable=SC2016  # the script in single quotes is expanded by the shell it runs in
  timeout --kill-after=30 "${MANDELSCAN_CI_TIMEOUT:-3600}" \
  unshare --mount --propagation private --pid --fork --kill-child "${net[@]}" \
    bash -euo pipefail -c '
      root=$1; shift
      mounted=()
      cleanup() {
        local i
        for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
          umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
        done
      }
      trap cleanup EXIT
      mnt() { mount "$@"; mounted+=("${@: -1}"); }
      mnt -t proc proc "$root/proc"
      mnt --bind /sys "$root/sys"
      mnt --bind /dev "$root/dev"
      mnt --bind /dev/pts "$root/dev/pts"
      mnt -t tmpfs -o mode=1777 shm "$root/dev/shm"
      if [[ -n "${CCACHE_HOST_DIR:-}" ]]; then
        mkdir -p "$root/ccache"
        mnt --bind "$CCACHE_HOST_DIR" "$root/ccache"
      fi
      ip link set lo up 2>/dev/null || true
      cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
      env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        TERM=dumb LANG=C.UTF-8 CI=true DEBIAN_FRONTEND=noninteractive \
        chroot "$root" /bin/bash -euo pipefail -c "$*"
    ' in_chroot "$root" "$@"
}

# --- the installed chroot, made when missing -------------------------------------------------
t_chroot=$(stamp)
if [[ ! -f "$base/.complete" ]]; then
  echo "== ci-debian13: making the $suite chroot from $mirror (key $key) =="
  rm -rf "$base.tmp"
  debootstrap --variant=minbase "$suite" "$base.tmp" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/debootstrap.log"; exit 1; }
  mkdir -p "$base.tmp/setup"
  cp "${key_files[@]}" "$base.tmp/setup/"
  NET=own in_chroot "$base.tmp" "
    apt-get update -q
    apt-get install -y -q --no-install-recommends ${ci_packages[*]}
    /setup/setup.sh
    apt-get clean
    rm -rf /var/lib/apt/lists/*"
  rm -rf "$base.tmp/setup"
  touch "$base.tmp/.complete"
  # Older chroots of this suite belong to package lists no longer used.
  for old in "$cache/$suite"-*; do
    [[ "$old" != "$base" && "$old" != "$base.tmp" && -d "$old" ]] && rm -rf "$old"
  done
  mv "$base.tmp" "$base"
  echo "== ci-debian13: chroot made in $(elapsed "$t_chroot") =="
else
  echo "== ci-debian13: using the cached chroot $base =="
fi

[[ "${1:-}" == --prepare ]] && exit 0

# --- this run's overlay and the source tree ----------------------------------------------------
run=$(mktemp -d "$cache/run.XXXXXX")
finish() {
  local rc=$?
  umount "$run/root" 2>/dev/null || umount -l "$run/root" 2>/dev/null || true
  if [[ "${MANDELSCAN_CI_KEEP:-0}" == 1 ]]; then
    echo "ci-debian13: kept the run in $run (unmount nothing; delete when done)"
  else
    rm -rf "$run"
  fi
  exit "$rc"
}
trap finish EXIT
mkdir -p "$run/upper" "$run/work" "$run/root"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$run/root"
mkdir -p "$run/root/src"
if [[ "${MANDELSCAN_CI_SOURCE:-head}" == worktree ]]; then
  git ls-files -z --cached --others --exclude-standard |
    grep -zv '^build/' | tar -c --null -T - -f - | tar -x -C "$run/root/src"
else
  git archive --format=tar HEAD | tar -x -C "$run/root/src"
fi
echo "== ci-debian13: chroot ready in $(elapsed "$t_chroot") =="

# --- build and tests, with the compiler cache of earlier runs --------------------------------
# The README's test command, as a new user on Debian 13 runs it: setup, the CI=true build
# (warnings are errors) and every test.
mkdir -p "$cache/ccache-$suite"
export CCACHE_HOST_DIR=$cache/ccache-$suite
# shellcheck disable=SC2016  # the script in single quotes is expanded in the chroot
in_chroot "$run/root" '
  export CCACHE_DIR=/ccache CCACHE_MAXSIZE=5G
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  cd /src
  echo "== Debian $(cat /etc/debian_version), $(dpkg-query -W -f="Qt \${Version}" qt6-base-dev) =="
  t=$(date +%s)
  status=0
  scripts/test.sh || status=$?
  echo "== ci-debian13: scripts/test.sh took $(( $(date +%s) - t )) s =="
  exit $status
'
echo "== ci-debian13: the stage took $(elapsed "$t_stage") =="
