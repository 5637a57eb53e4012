#!/usr/bin/env bash
# Installs the build into a scratch root (cmake --install with DESTDIR, prefix /usr) and checks
# what lands there: exactly the expected files, icons of their stated sizes, a manual page that
# renders without warnings, and a launcher entry and AppStream metadata that pass their
# validators without a single remark (pedantic ones included).
#   install_test.sh BUILD_DIR APP_ID
set -uo pipefail
# shellcheck source=../support/e2e_lib.sh
source "$(dirname "$0")/../support/e2e_lib.sh"
fail_layout=lines  # the values are long lists

build=$1
id=$2
root=$work/root  # the installed tree and nothing else
mkdir "$root"

DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  give_up "cmake --install" "$work/install.log"

sizes=(16 24 32 48 64 128 256)
expected=(
  usr/bin/mandelscan
  "usr/share/applications/$id.desktop"
  usr/share/man/man1/mandelscan.1.gz
  usr/share/doc/mandelscan/copyright
  usr/share/doc/mandelscan/changelog.gz
  "usr/share/metainfo/$id.metainfo.xml"
)
for s in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/$id.png"); done
check "installed files" "$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')" \
  "$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')"

check "executable" "yes" "$([[ -x $root/usr/bin/mandelscan ]] && echo yes || echo no)"

# ImageMagick 7 adds the number of channels and of meta channels to their names.
channels=srgba
[[ $(identify -version) == "Version: ImageMagick 6."* ]] || channels="srgba 4.0"
for s in "${sizes[@]}"; do
  check "icon ${s}x${s}" "PNG ${s}x${s} $channels" \
    "$(identify -format '%m %wx%h %[channels]' "$root/usr/share/icons/hicolor/${s}x${s}/apps/$id.png" 2>&1)"
done

# The manual page in a UTF-8 terminal (its menu captions are Japanese): no groff warnings.
man_out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/mandelscan.1.gz" 2>&1 >/dev/null)
check "manual page renders without warnings" "" "$man_out"

out=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1)
check "desktop-file-validate" "status 0: " "status $?: $out"

out=$(appstreamcli validate --no-net --pedantic --no-color "$root/usr/share/metainfo/$id.metainfo.xml" 2>&1)
check "appstreamcli validate --no-net --pedantic" "status 0: ✔ Validation was successful." "status $?: $out"

finish
