#!/usr/bin/env bash
# Builds the tile-store fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) and runs it.
#   scripts/fuzz.sh [seconds]      default 60
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DMANDELSCAN_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake --build build/fuzz --target tile_store_fuzz
mkdir -p build/fuzz/corpus
build/fuzz/tests/fuzz/tile_store_fuzz -max_total_time="$seconds" -print_final_stats=1 \
  -max_len=512 build/fuzz/corpus
