#!/usr/bin/env bash
# Installs the system part of Orlane's virtual printer. It needs root, as any
# printer driver does; the queues themselves are made later by OrlanePrint,
# running as the user (who must be allowed to add printers: a member of the
# group "lpadmin" on Debian).
#
#   sudo bash scripts/install-printer.sh [BIN_DIR]   install (BIN_DIR: build/bin)
#   sudo bash scripts/install-printer.sh --remove    remove what install put in
#
# What it puts in place:
#   /usr/lib/cups/backend/orlane   the backend, root-owned, mode 0700: cupsd
#                                  starts it as root and it turns into the
#                                  job's owner before touching any file
#   /usr/share/ppd/orlane/         the PPDs of the black-and-white and the
#                                  colour queue
#   the policy "orlane" in /etc/cups/cupsd.conf: printing on the virtual
#   printer needs an authenticated user (local users are authenticated by the
#   socket's peer credentials, without a prompt), so the job owner the backend
#   acts for cannot be claimed by someone else
set -euo pipefail

BACKEND=/usr/lib/cups/backend/orlane
PPD_DIR=/usr/share/ppd/orlane
CONF=/etc/cups/cupsd.conf
BEGIN="# BEGIN Orlane virtual printer policy"
END="# END Orlane virtual printer policy"

if [ "$(id -u)" -ne 0 ]; then
  echo "install-printer: run this as root" >&2
  exit 1
fi

restart_cups() {
  if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet cups 2>/dev/null; then
    systemctl restart cups
  elif command -v service >/dev/null 2>&1; then
    service cups restart >/dev/null 2>&1 || true
  fi
}

remove_policy() {
  if [ -f "$CONF" ] && grep -qF "$BEGIN" "$CONF"; then
    sed -i "/^$BEGIN\$/,/^$END\$/d" "$CONF"
  fi
}

if [ "${1:-}" = "--remove" ]; then
  rm -f "$BACKEND"
  rm -rf "$PPD_DIR"
  remove_policy
  restart_cups
  echo "install-printer: removed"
  exit 0
fi

BIN=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build/bin"}
for f in "$BIN/cups-backend/orlane" "$BIN/ppd/orlane-mono.ppd" "$BIN/ppd/orlane-colour.ppd"; do
  [ -f "$f" ] || { echo "install-printer: $f is missing (build first)" >&2; exit 1; }
done

install -o root -g root -m 0700 "$BIN/cups-backend/orlane" "$BACKEND"
install -d -o root -g root -m 0755 "$PPD_DIR"
install -o root -g root -m 0644 "$BIN/ppd/orlane-mono.ppd" "$BIN/ppd/orlane-colour.ppd" "$PPD_DIR/"

if [ -f "$CONF" ]; then
  remove_policy
  cat >> "$CONF" <<EOT
$BEGIN
<Policy orlane>
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Require valid-user
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Cancel-Job CUPS-Get-Document Cancel-My-Jobs Close-Job CUPS-Move-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
$END
EOT
fi
restart_cups
echo "install-printer: backend, PPDs and policy installed"
