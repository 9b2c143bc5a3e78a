#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts the main program
# against the stand-in services.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-run}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLANE_TESTS=OFF -DORLANE_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
if [ ! -x "$BUILD_DIR/bin/Orlane" ]; then
  echo "run: the main program is not built yet; libraries and tools are in $BUILD_DIR/bin" >&2
  exit 1
fi
exec "$BUILD_DIR/bin/Orlane" "$@"
