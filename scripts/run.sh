#!/usr/bin/env bash
# Installs what is missing, builds the main program with the stand-in
# services, starts both stand-ins on free ports of 127.0.0.1 and runs the
# main program against them. The stand-ins end with the program.
#
# Demo data: sign in as demo@orlane.test with the password "demo" (the
# message service refuses another password for that account; the web
# stand-in accepts any). A second machine, the program's core run headless
# in a data folder of its own (build/bin/uidriver_core_peer) and signed in as
# friend@orlane.test, shares the folder "Demo-Share" with demo@orlane.test
# and the printer "Orlane Demo Printer", which keeps the pages of every job
# it gets in $RUN_DIR/printed/<n>/ instead of putting them on paper. The web
# stand-in lists that printer as followed by the demo account.
# Extra arguments go to the program (e.g. /autoStart).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-run}
# The build says nothing unless it fails; then its whole output is shown.
BUILD_LOG=$(mktemp "${TMPDIR:-/tmp}/orlane-build-XXXXXX.log")
echo "run: building in $BUILD_DIR (a first build takes several minutes)"
if ! { cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLANE_TESTS=ON -DORLANE_BENCH=OFF &&
       cmake --build "$BUILD_DIR" -j "$(nproc)" --target Orlane commbridge svcclient orlane_msgservice \
         standin_webservice uidriver_core_peer OrlanePrint orlane_backend; } >"$BUILD_LOG" 2>&1; then
  cat "$BUILD_LOG" >&2
  echo "run: the build failed (output above, kept in $BUILD_LOG)" >&2
  exit 1
fi
rm -f "$BUILD_LOG"

# Root's commands go straight, a user's through sudo where it is there.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else return 127
  fi
}

# What the program needs of this machine, said before it says so in boxes of
# its own: the demo runs without the printer, not without a network.
if ! ip -4 -o addr show scope global 2>/dev/null | grep -q inet; then
  echo "run: this machine has no IPv4 network address besides 127.0.0.1: the program will say" \
    "\"没有检测到可用网络，Orlane即将退出！\" and end (a LAN or Wi-Fi address is enough; it is not used)" >&2
fi
if ! lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; then
  echo "run: CUPS is not running, so the program cannot make its virtual printer (a box" \
    "\"AddPrinter failed,error:1722\" will say so); start it (as root: service cups start) and run again to print" >&2
elif [ ! -e /usr/lib/cups/backend/orlane ]; then
  # The printer's system part can only come after a build, so it is offered
  # here, before the program starts and makes its queues.
  answer=n
  if [ -t 0 ]; then
    read -r -p "run: install the virtual printer's system part now (needs root; for printing only)? [Y/n] " answer || answer=n
    answer=${answer:-y}
  fi
  case "$answer" in
    [yY]*) as_root bash scripts/install-printer.sh "$BUILD_DIR/bin" ||
             echo "run: the printer's system part was not installed (as root: bash scripts/install-printer.sh $BUILD_DIR/bin)" >&2 ;;
    *) echo "run: the virtual printer's system part is not installed (a box \"AddPrinter failed,error:126\"" \
         "will say so); to print, run as root: bash scripts/install-printer.sh $BUILD_DIR/bin, and run again" >&2 ;;
  esac
fi

RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orlane-run-XXXXXX")
DEMO=demo@orlane.test
FRIEND=friend@orlane.test
# The friend's machine code: its local identifier, its e-mail without "@"
# and ".", and "0" for its first machine; the printer names the machine by
# the part after the bar without the last character.
FRIEND_LOCAL='@C++3051|F0F0F0F0F0F0F0F0'
FRIEND_CODE="${FRIEND_LOCAL}friendorlanetest0"
FRIEND_MID=F0F0F0F0F0F0F0F0friendorlanetest
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT

# The web stand-in keeps the demo account's follows, white list and shared
# printers for the run ("state"); the other paths answer as scripted.
cat > "$RUN_DIR/web.json" <<JSON
{"default": {"json": {"status": 1}},
 "state": {"self": "$DEMO",
           "accounts": [{"email": "$DEMO", "nick": "演示用户", "role_id": 0},
                        {"email": "$FRIEND", "nick": "演示好友", "role_id": 0}],
           "follows": ["$FRIEND"],
           "white": [],
           "printers": [{"owner": "$FRIEND", "print_name": "Orlane Demo Printer",
                         "print_code": "Orlane_Demo_Printer", "print_mid": "$FRIEND_MID"}]},
 "paths": {"/clogin/": {"json": {"status": 1, "token": "stand-in-token"}},
           "/user/mac_list/friend%40orlane.test": {"json": [{"email": "$FRIEND",
               "mac": "$FRIEND_CODE", "lan_ip": "127.0.0.1", "wlan_ip": ""}]},
           "/user/print_verify/": {"json": {"status": 1}},
           "/group/api/printerUser/friend": {"json": [{"email": "$FRIEND", "nick": "演示好友", "role_id": 0}]},
           "/group/api/printerUser/*": {"json": []}}}
JSON

"$BUILD_DIR/bin/orlane_msgservice" --msg-port 0 --nat-port 0 --pic-up-port 0 --pic-query-port 0 --file-port 0 \
  --ports-file "$RUN_DIR/ports" --record "$RUN_DIR/msgservice.log" \
  --password "$DEMO=$(printf demo | md5sum | cut -d' ' -f1)" --reply "51=1#演示用户" &
pids+=($!)
mkfifo "$RUN_DIR/web.out" "$RUN_DIR/web.in"
# The web stand-in ends when its input ends: this shell holds the input open
# until it exits.
exec 4<> "$RUN_DIR/web.in"
"$BUILD_DIR/bin/standin_webservice" --script "$RUN_DIR/web.json" --log "$RUN_DIR/web.log" > "$RUN_DIR/web.out" < "$RUN_DIR/web.in" &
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

# The friend's machine: its own home, data folder, local channel and ports.
FRIEND_HOME="$RUN_DIR/friend"
mkdir -p "$FRIEND_HOME/Demo-Share" "$FRIEND_HOME/runtime" "$RUN_DIR/printed"
echo "A file in the folder that $FRIEND shares with $DEMO." > "$FRIEND_HOME/Demo-Share/readme.txt"
free_udp_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
env HOME="$FRIEND_HOME" XDG_CONFIG_HOME="$FRIEND_HOME/.config" XDG_DATA_HOME="$FRIEND_HOME/.local/share" \
  ORLANE_RUNTIME_DIR="$FRIEND_HOME/runtime" ORLANE_LOCAL_MSG_PORT="$(free_udp_port)" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/uidriver_core_peer" "$FRIEND" "$FRIEND_LOCAL" "$(free_udp_port)" "$FRIEND_HOME/Demo-Share" "$DEMO" \
  "$RUN_DIR/printed" > "$RUN_DIR/friend.out" 2> "$RUN_DIR/friend.err" &
pids+=($!)
for _ in $(seq 600); do grep -q READY "$RUN_DIR/friend.out" 2>/dev/null && break; sleep 0.1; done
grep -q READY "$RUN_DIR/friend.out" || { echo "run: the friend's machine did not start (see $RUN_DIR/friend.err)" >&2; exit 1; }
# The web stand-in's lists name the friend's machine by the code it was
# expected to get.
grep -qxF "LOGIN 1 0 $FRIEND_CODE" "$RUN_DIR/friend.out" ||
  { echo "run: the friend's machine signed in with another code than $FRIEND_CODE:" >&2; cat "$RUN_DIR/friend.out" >&2; exit 1; }
echo "run: $FRIEND signed in as a second machine; sign in as $DEMO, password demo"
echo "run: pages printed on the friend's printer land in $RUN_DIR/printed/"

# The program's diagnostics go to a file, so the terminal shows only what
# this script says; the file stays after the run.
PROGRAM_LOG="$BUILD_DIR/orlane-program.log"
echo "run: starting Orlane; its diagnostics go to $PROGRAM_LOG"
"$BUILD_DIR/bin/Orlane" "$@" > "$PROGRAM_LOG" 2>&1
