#!/usr/bin/env bash
# Builds the widget kit and its table tests with ThreadSanitizer in a folder
# of their own (build-tsan) and runs them: reloads from eight threads, fetches
# racing a table's deletion, rows deleted in nested event loops. Also the
# earlier controls that animate on their own (the advertisement strip with its
# list request, the busy label), deleted while they run, and the earlier
# widgets whose fades and count-downs once ran on threads of their own (now
# the kit's timers). Qt itself is
# not instrumented: its QMutex is a bare futex that TSan cannot see, so an
# event that Qt allocates on a worker (a queued signal) and frees on the GUI
# thread would look like a race. ignore_noninstrumented_modules leaves Qt's
# own accesses out and checks every access of the kit and its tests.
#   bash scripts/kit-tsan.sh [repetitions]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-tsan}
REPEAT=${1:-5}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLANE_SANITIZE=OFF -DORLANE_TESTS=ON -DORLANE_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread >/dev/null
# The art renderer that the build runs is built with TSan too; what it would
# report lies in Qt's own threads, and the build is not what is checked.
TSAN_OPTIONS=report_bugs=0 cmake --build "$BUILD_DIR" -j"${JOBS:-4}" --target kit_tables_test earlier_controls_test earlier_forms_test >/dev/null

# halt_on_error: the first report fails the run.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/kit_tables_test" --gtest_repeat="$REPEAT" --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/earlier_controls_test" --gtest_filter='AdStrip.*:BusyLabel.*:NameEdit.*' \
  --gtest_repeat="$REPEAT" --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/earlier_forms_test" --gtest_repeat="$REPEAT" --gtest_brief=1
echo "kit-tsan: clean over $REPEAT repetitions"
