#!/usr/bin/env bash
# Builds the Debian package from a build folder with cpack, checks it as a Debian reviewer would
# (lintian --pedantic: nothing of severity info or above), installs it with apt, checks the
# installed program (hardening-check, --version and --help, the end-to-end test against
# /usr/bin/mandelscan, the windows' icon and class on Xvfb, their app id on Wayland), purges the package and checks
# that nothing of it is left. Needs root (or sudo without a password): skips with status 77
# otherwise, and when a mandelscan package is installed already (not ours to remove). The
# package is purged on every way out.
#   package_test.sh BUILD_DIR E2E_TEST APP_ID VERSION
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"
fail_layout=lines  # the values are long lists

build=$1
e2e_test=$2
id=$3
version=$4
package=mandelscan
installed=no

as_root=()
if ((EUID != 0)); then
  if sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "skipped: installing a package needs root or sudo without a password"
    exit 77
  fi
fi
if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" == *" installed" ]]; then
  echo "skipped: a $package package is installed already; this test would remove it"
  exit 77
fi

# Waits for another apt or dpkg run to finish rather than failing at once.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 -y)
purge() {
  "${apt[@]}" purge "$package" >"$work/purge.log" 2>&1
}
at_exit() {
  [[ $installed == yes ]] && purge
}
trap 'exit 143' TERM INT HUP  # so that the purge above runs on these too

# --- the package ---------------------------------------------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  give_up "cpack" "$work/cpack.log"
fi
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || give_up "cpack made no single .deb" "$work/cpack.log"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
check "file name" "${package}_${version}_${arch}.deb" "$(basename "$deb")"
check "package, version, section" "$package $version math" \
  "$(dpkg-deb -f "$deb" Package Version Section | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//')"
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
# Exactly the packages that ship the libraries the program links (their names differ between
# releases: Debian 13's libqt6core6t64) and what it loads at run time without linking.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
needed=(fonts-ipafont-gothic fonts-urw-base35 qt6-qpa-plugins)
for soname in $(readelf -d "$work/unpacked/usr/bin/mandelscan" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
  owner=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | grep -v 'diversion by' | grep ': /' |
    cut -d: -f1 | sort -u)
  [[ $(wc -w <<<"$owner") -eq 1 ]] || owner="($soname: no single package: $owner)"
  needed+=("$owner")
done
check "depends on" "$(printf '%s\n' "${needed[@]}" | sort -u | tr '\n' ' ')" \
  "$(dpkg-deb -f "$deb" Depends | sed 's/ ([^)]*)//g; s/, /\n/g' | sort | tr '\n' ' ')"
check "recommends" "qt6-wayland" "$(dpkg-deb -f "$deb" Recommends)"
check "binary stripped" "yes" \
  "$(if file -b "$work/unpacked/usr/bin/mandelscan" | grep -q ', stripped'; then echo yes
     else file -b "$work/unpacked/usr/bin/mandelscan"; fi)"
doc=$work/unpacked/usr/share/doc/$package
check "changelog: newest entry" "$version" "$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l- -SVersion 2>&1)"
check "copyright: licence" "MIT" "$(sed -n 's/^License: //p' "$doc/copyright")"
check "copyright: holder" "Copyright: 2026 The mandelscan developers" "$(grep '^Copyright: ' "$doc/copyright")"

# Tags of every severity are shown (overridden ones are not); info and above fail. lintian
# leaves files in its temporary folder (mldbm-elf-*): that is the scratch folder.
TMPDIR=$work lintian --pedantic --display-level '>=pedantic' --fail-on error,warning,info "$deb" \
  >"$work/lintian.log" 2>&1
check "lintian --pedantic: nothing of severity info or above" \
  "status 0: " "status $?: $(grep -v '^running with root privileges' "$work/lintian.log")"

# Paths in the package; which of its folders exist before it is installed.
dpkg-deb -c "$deb" | awk '{print substr($0, index($0, "./") + 1)}' | sed 's|/$||' |
  grep -v '^$' | sort >"$work/contents"
: >"$work/dirs-before"
while read -r path; do
  [[ -d "$path" ]] && echo "$path" >>"$work/dirs-before"
done <"$work/contents"

# --- install ---------------------------------------------------------------------------------
installed=yes  # from here on the trap purges, whatever happens
if ! "${apt[@]}" install "$deb" >"$work/install.log" 2>&1; then
  give_up "apt-get install" "$work/install.log"
fi
check "dpkg -L lists the package's contents" "$(cat "$work/contents")" \
  "$(dpkg -L "$package" | grep -v '^/\.$' | sort)"
check "mandelscan on the PATH" "/usr/bin/mandelscan" "$(command -v mandelscan)"
# Control-flow protection marks a program only when every object linked into it carries the
# mark, the C library's start files included; where they do not (the glibc of Debian 12 and
# 13), every other protection is still required.
start_files=$(gcc -print-file-name=Scrt1.o)
hardening_options=()
if [[ $(readelf -n "$start_files" 2>/dev/null) != *'x86 feature: IBT, SHSTK'* ]]; then
  hardening_options+=(--nocfprotection)
  echo "note: $start_files has no control-flow protection mark: hardening-check --nocfprotection"
fi
# Branch protection (checked by the hardening-check of devscripts 2.25.2 and later) is the mark
# of arm64's BTI and PAC, which no other architecture has; x86's counterpart is the control-flow
# protection above.
if [[ $arch != arm64 && $(hardening-check --help 2>&1) == *--nobranchprotection* ]]; then
  hardening_options+=(--nobranchprotection)
  echo "note: branch protection is arm64's: hardening-check --nobranchprotection on $arch"
fi
hardening=$(hardening-check "${hardening_options[@]}" /usr/bin/mandelscan 2>&1)
check "hardening-check ${hardening_options[*]} /usr/bin/mandelscan" "status 0" "status $?"
echo "$hardening"
check "man mandelscan finds the page" "/usr/share/man/man1/mandelscan.1.gz" "$(man -w mandelscan 2>&1)"

# Without a display, as over ssh: answers on the terminal.
plain=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${plain[@]}" /usr/bin/mandelscan --version 2>&1)
check "--version" "status 0: mandelscan $version" "status $?: $out"
help=$("${plain[@]}" /usr/bin/mandelscan --help 2>&1)
check "--help status" "0" "$?"
check "--help first line" "Usage: mandelscan [options]" "$(head -n1 <<<"$help")"
for option in "-h, --help" "-v, --version" "--tile-memory <MiB>"; do
  check "--help names $option" "yes" "$(grep -qF -- "$option" <<<"$help" && echo yes || echo no)"
done
wrong=$("${plain[@]}" /usr/bin/mandelscan --no-such-option 2>&1 >/dev/null)
check "unknown option: status" "2" "$("${plain[@]}" /usr/bin/mandelscan --no-such-option >/dev/null 2>&1; echo $?)"
check "unknown option: lines on stderr" "1" "$(wc -l <<<"$wrong")"

# --- the installed program on Xvfb -------------------------------------------------------------
if "$e2e_test" /usr/bin/mandelscan >"$work/e2e.log" 2>&1; then
  check "end-to-end test of /usr/bin/mandelscan" "passed" "passed"
else
  check "end-to-end test of /usr/bin/mandelscan" "passed" "failed"
  cat "$work/e2e.log"
fi

start_xvfb 1440x900

/usr/bin/mandelscan >"$work/app.log" 2>&1 &
app_pid=$!
windows=()
three_windows() {
  mapfile -t windows < <(xdotool search --all --pid "$app_pid" --onlyvisible --name . 2>/dev/null)
  ((${#windows[@]} >= 3))
}
wait_on_program three_windows
check "windows shown" "3" "${#windows[@]}"

entry=/usr/share/applications/$id.desktop
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
check "launcher entry's icon" "$id" "$(sed -n 's/^Icon=//p' "$entry")"

# The 16 x 16 picture of the installed icon as _NET_WM_ICON words (0xAARRGGBB, decimal).
convert "/usr/share/icons/hicolor/16x16/apps/$id.png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
  awk '{printf "%.0f\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3}' >"$work/icon16-installed"

for w in "${windows[@]}"; do
  name=$(xdotool getwindowname "$w")
  check "$name: WM_CLASS" "WM_CLASS(STRING) = \"mandelscan\", \"$wm_class\"" "$(xprop -id "$w" WM_CLASS)"
  # _NET_WM_ICON is width, height, then width x height pixels, for each size in turn.
  xprop -len 100000000 -id "$w" -notype 32c _NET_WM_ICON | sed 's/^[^=]*=//' | tr -d ' \n' |
    tr ',' '\n' >"$work/icon-words"
  sizes=$(awk -v out="$work/icon16-shown" '
    { v[NR] = $1 }
    END {
      i = 1
      while (i + 1 <= NR) {
        w = v[i]; h = v[i + 1]; printf "%sx%s\n", w, h
        if (w == 16 && h == 16) for (k = 0; k < w * h; ++k) printf "%.0f\n", v[i + 2 + k] > out
        i += 2 + w * h
      }
    }' "$work/icon-words" | sort -n | tr '\n' ' ')
  check "$name: _NET_WM_ICON sizes" "16x16 24x24 32x32 48x48 64x64 128x128 256x256 " "$sizes"
  check "$name: 16 x 16 icon is the installed one" "yes" \
    "$([[ $(wc -l <"$work/icon16-installed") -eq 256 ]] && cmp -s "$work/icon16-installed" "$work/icon16-shown" && echo yes || echo no)"
  rm -f "$work/icon16-shown"
done
stop_program "clean shutdown"

# On Wayland the app id each window gives the compositor is the launcher entry's name.
start_weston headless-backend.so
XDG_RUNTIME_DIR=$weston_runtime WAYLAND_DISPLAY=$weston_socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
  /usr/bin/mandelscan >"$work/wayland.log" 2>&1 &
app_pid=$!
app_ids=""
three_app_ids() {
  app_ids=$(grep -o 'set_app_id("[^"]*")' "$work/wayland.log" | sed 's/^set_app_id("//; s/")$//' | tr '\n' ' ')
  [[ $(wc -w <<<"$app_ids") -ge 3 ]]
}
wait_on_program three_app_ids
check "Wayland app ids of the three windows" "$id $id $id " "$app_ids"
stop_started

# --- removal ---------------------------------------------------------------------------------
installed=no
purge || give_up "apt-get purge" "$work/purge.log"
check "package gone from dpkg" "" "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep ' installed')"
left=""
while read -r path; do
  if [[ -d "$path" ]]; then
    grep -qxF "$path" "$work/dirs-before" || left+="$path "
  elif [[ -e "$path" || -L "$path" ]]; then
    left+="$path "
  fi
done <"$work/contents"
check "nothing of the package left" "" "$left"

finish
