#!/usr/bin/env bash
# Installs what is missing, builds the explorer and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release
if [[ ! -x build/release/app/mandelscan ]]; then
  echo "mandelscan: the explorer is not built yet; the computing core was built." >&2
  exit 1
fi
exec build/release/app/mandelscan "$@"
