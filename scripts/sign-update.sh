#!/usr/bin/env bash
# Signs an update package for release. Beside the package it writes
#   <package>.manifest      name, version and SHA-256 of the package
#   <package>.manifest.sig  the Ed25519 signature of the manifest, Base64
# which are published at the package's address followed by ".manifest" and
# ".manifest.sig" (docs/updates.md). The package keeps the file name it has
# at its address.
#
#   scripts/sign-update.sh <release private key, PEM> <package> <version>
#
# The release key pair is made once; the private half stays off the build
# machines, the public half is given to the build:
#   openssl genpkey -algorithm ed25519 -out release-key.pem
#   openssl pkey -in release-key.pem -pubout -out release-pub.pem
#   cmake -S . -B build -DORLANE_RELEASE_KEY=/absolute/path/release-pub.pem
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <release private key, PEM> <package> <version, e.g. 3.0.5.2>" >&2
  exit 2
fi
key=$1 package=$2 version=$3
if ! [[ $version =~ ^[0-9]{1,5}(\.[0-9]{1,5}){0,5}$ ]]; then
  echo "sign-update: the version is one to six dotted numbers (3.0.5.2), not \"$version\"" >&2
  exit 2
fi
[ -f "$package" ] || { echo "sign-update: no package $package" >&2; exit 2; }
name=$(basename -- "$package")
case $name in
  *$'\n'* | *$'\r'*) echo "sign-update: the package's name has a line break" >&2; exit 2 ;;
esac

digest=$(openssl dgst -sha256 -r "$package" | cut -d' ' -f1)
manifest=$package.manifest
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'name=%s\nversion=%s\nsha256=%s\n' "$name" "$version" "$digest" > "$tmp/manifest"
openssl pkeyutl -sign -inkey "$key" -rawin -in "$tmp/manifest" -out "$tmp/sig"
# The signature must verify with the public half before anything is written.
openssl pkey -in "$key" -pubout -out "$tmp/pub.pem"
openssl pkeyutl -verify -pubin -inkey "$tmp/pub.pem" -rawin -in "$tmp/manifest" -sigfile "$tmp/sig" >/dev/null
openssl base64 -A -in "$tmp/sig" -out "$tmp/sig.b64"
mv "$tmp/manifest" "$manifest"
mv "$tmp/sig.b64" "$manifest.sig"
echo "sign-update: $name $version -> $manifest, $manifest.sig"
