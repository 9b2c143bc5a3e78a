#!/usr/bin/env bash
# Renders the screenshot gallery (every kit control in each of its states,
# and the windows as they are added to tests/gallery or to a page group's
# tests, such as the print pages with their stand-in data in
# tests/pages/print/print_scenes.cpp) into
# build/screenshots/ at 100 % and build/screenshots/200/ at 200 % scaling,
# under a private Xvfb display, so a person can look at them.
#   bash scripts/screenshots.sh [scene...]
# Programs outside the kit add their windows as gallery scenes too: the
# updater's progress window (updater_progress_*) from
# tests/updater/gallery_scenes.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLANE_TESTS=ON >/dev/null
fi
# Galleries: the kit's, then one per group of windows that has its own.
GALLERIES=(orlane_gallery orlane_gallery_login orlane_gallery_share orlane_gallery_earlier)
cmake --build "$BUILD_DIR" -j"${JOBS:-4}" --target "${GALLERIES[@]}" >/dev/null

OUT="$BUILD_DIR/screenshots"
rm -rf "$OUT"
mkdir -p "$OUT/200"
run() {
  xvfb-run -a -s "-screen 0 2400x1800x24" env -u QT_QPA_PLATFORM "$@"
}
for g in "${GALLERIES[@]}"; do
  # Named scenes need not all be in every gallery.
  run "$BUILD_DIR/bin/$g" "$OUT" "$@" || [ $# -gt 0 ]
  run env QT_SCALE_FACTOR=2 "$BUILD_DIR/bin/$g" "$OUT/200" "$@" || [ $# -gt 0 ]
done
echo "screenshots: $(find "$OUT" -name '*.png' | wc -l) pictures in $OUT"
