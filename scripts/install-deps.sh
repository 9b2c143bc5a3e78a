#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and apt is only asked
# when something is missing.
set -euo pipefail

PKGS=(
  cmake g++ make pkg-config ccache libgtest-dev libgmock-dev
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5webkit5-dev
  libboost-thread-dev libboost-system-dev libboost-serialization-dev
  libboost-date-time-dev libboost-filesystem-dev
  libjsoncpp-dev libprotobuf-dev protobuf-compiler libudt-dev
  libarchive-dev libssl-dev openssl libcups2-dev libcupsimage2-dev zlib1g-dev
  cups cups-filters poppler-utils ghostscript
  7zip p7zip-full xvfb xauth fonts-wqy-microhei iproute2
  libqt5svg5-dev qttranslations5-l10n
  clang libclang-rt-14-dev
  miniupnpd miniupnpc nftables
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
# The port mapper's tests run miniupnpd themselves, in network namespaces.
# Its package asks whether to start the daemon: answer no before it asks, so
# the install neither waits for an answer nor leaves a gateway running here.
if printf '%s\n' "${missing[@]}" | grep -qx miniupnpd; then
  echo "miniupnpd miniupnpd/start_daemon boolean false" | $SUDO debconf-set-selections
fi
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}" </dev/null
if printf '%s\n' "${missing[@]}" | grep -qx miniupnpd && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now miniupnpd.service >/dev/null 2>&1 || true
fi
