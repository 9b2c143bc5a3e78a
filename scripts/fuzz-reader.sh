#!/usr/bin/env bash
# Builds the libFuzzer target of the text-archive reader with clang in its own
# build folder and fuzzes it. New cases land in build-fuzz/corpus; copy the
# ones worth keeping (crashes after the fix, or new shapes) into
# tests/textarchive/corpus, which ctest replays.
#
#   scripts/fuzz-reader.sh [seconds]    (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-3}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLANE_FUZZ=ON -DORLANE_SANITIZE=OFF -DORLANE_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target textarchive_fuzz

WORK="$BUILD_DIR/corpus"
mkdir -p "$WORK" "$BUILD_DIR/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$BUILD_DIR/bin/textarchive_fuzz" "$WORK" tests/textarchive/corpus tests/records/fixtures \
  -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$BUILD_DIR/artifacts/"
