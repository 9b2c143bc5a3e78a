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
  libarchive-dev libssl-dev libcups2-dev
  7zip p7zip-full xvfb xauth fonts-wqy-microhei iproute2
  qttranslations5-l10n
  clang libclang-rt-14-dev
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
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
