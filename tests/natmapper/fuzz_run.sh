#!/usr/bin/env bash
# Fuzzes one reader of the port mapper for a few seconds, starting from its
# committed corpus. New cases go to a work folder in the build tree; copy
# the ones worth keeping into tests/natmapper/corpus/<reader>.
#   fuzz_run.sh <fuzzer> <reader> <corpus folder> <work folder> [seconds]
set -euo pipefail
fuzzer=$1 reader=$2 corpus=$3 work=$4 seconds=${5:-${NATMAPPER_FUZZ_SECONDS:-4}}
mkdir -p "$work/new" "$work/artifacts"
export NATMAPPER_FUZZ_TARGET=$reader
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
exec "$fuzzer" "$work/new" "$corpus" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$work/artifacts/"
