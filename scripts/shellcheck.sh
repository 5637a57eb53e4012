#!/usr/bin/env bash
# Checks every committed shell script with `shellcheck -x`: sourced files are followed where
# their source directives name them, and .shellcheckrc holds the settings. The scripts are those
# git tracks, or in a tree without git every *.sh outside build/.
#   scripts/shellcheck.sh [SOURCE_DIR]
# Exit status: 0 when every script is clean, 1 when one is not, 2 without shellcheck.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
if ! command -v shellcheck >/dev/null; then
  echo "shellcheck is not installed (scripts/setup.sh test installs it)"
  exit 2
fi
scripts=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' s; do [[ -f "$s" ]] && scripts+=("$s"); done < <(git ls-files -z '*.sh')
else
  while IFS= read -r -d '' s; do scripts+=("$s"); done < \
    <(find . -name '*.sh' -not -path './build/*' -not -path './.git/*' -print0 | sort -z)
fi
if ((${#scripts[@]} == 0)); then
  echo "no shell scripts found in $PWD"
  exit 1
fi
shellcheck -x "${scripts[@]}"
echo "shellcheck -x: ${#scripts[@]} scripts clean"
