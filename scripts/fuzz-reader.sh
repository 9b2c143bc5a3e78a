#!/usr/bin/env bash
# Builds a libFuzzer target with clang in its own build folder and fuzzes it:
# the text-archive reader (default) or the update check's reading of the
# web service's reply. New cases land in build-fuzz/corpus[-update-reply];
# copy the ones worth keeping (crashes after the fix, or new shapes) into
# tests/textarchive/corpus or tests/pages/shell/update_corpus, which ctest
# replays.
#
#   scripts/fuzz-reader.sh [seconds] [textarchive|update-reply]    (default 60 textarchive)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=${1:-60}
READER=${2:-textarchive}
case "$READER" in
  textarchive) TARGET=textarchive_fuzz; WORK_NAME=corpus; SEEDS=(tests/textarchive/corpus tests/records/fixtures) ;;
  update-reply) TARGET=update_reply_fuzz; WORK_NAME=corpus-update-reply; SEEDS=(tests/pages/shell/update_corpus) ;;
  *) echo "fuzz-reader: unknown reader $READER (textarchive or update-reply)" >&2; exit 2 ;;
esac
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-3}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLANE_FUZZ=ON -DORLANE_SANITIZE=OFF -DORLANE_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target "$TARGET"

WORK="$BUILD_DIR/$WORK_NAME"
mkdir -p "$WORK" "$BUILD_DIR/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$BUILD_DIR/bin/$TARGET" "$WORK" "${SEEDS[@]}" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$BUILD_DIR/artifacts/"
