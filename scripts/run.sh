#!/usr/bin/env bash
# Installs what is missing, builds the main program with the stand-in
# services, starts both stand-ins on free ports of 127.0.0.1 and runs the
# main program against them. The stand-ins end with the program.
#
# The stand-in web service accepts any sign-in ("status": 1); the stand-in
# message service accepts any account. Extra arguments go to the program
# (e.g. /autoStart).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-run}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLANE_TESTS=ON -DORLANE_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target Orlane commbridge svcclient orlane_msgservice standin_webservice

RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orlane-run-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT

cat > "$RUN_DIR/web.json" <<'JSON'
{"default": {"json": {"status": 1}},
 "paths": {"/clogin/": {"json": {"status": 1, "token": "stand-in-token"}}}}
JSON

"$BUILD_DIR/bin/orlane_msgservice" --msg-port 0 --nat-port 0 --pic-up-port 0 --pic-query-port 0 --file-port 0 \
  --ports-file "$RUN_DIR/ports" --record "$RUN_DIR/msgservice.log" &
pids+=($!)
mkfifo "$RUN_DIR/web.out"
"$BUILD_DIR/bin/standin_webservice" --script "$RUN_DIR/web.json" --log "$RUN_DIR/web.log" > "$RUN_DIR/web.out" < /dev/null &
pids+=($!)
exec 3< "$RUN_DIR/web.out"
read -r _ WEB_PORT <&3

for _ in $(seq 100); do [ -s "$RUN_DIR/ports" ] && break; sleep 0.1; done
port() { sed -n "s/^$1=//p" "$RUN_DIR/ports"; }
export ORLANE_MSG_HOST=127.0.0.1
export ORLANE_MSG_PORT=$(port msg) ORLANE_NAT_PORT=$(port nat) ORLANE_PIC_UP_PORT=$(port picup)
export ORLANE_PIC_QUERY_PORT=$(port picquery) ORLANE_FILE_PORT=$(port file)
export ORLANE_WEB_BASE="http://127.0.0.1:$WEB_PORT/"
echo "run: stand-in web service on $ORLANE_WEB_BASE, message service on port $ORLANE_MSG_PORT"

"$BUILD_DIR/bin/Orlane" "$@"
