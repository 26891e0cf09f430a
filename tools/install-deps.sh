#!/usr/bin/env bash
# Installs the Debian packages listed in tools/apt-packages.txt that are missing.
# Runs as root on a fresh Debian machine; does nothing when all are present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wanted=$(grep -v '^#' "$here/apt-packages.txt" | grep -v '^$')
# One query for all; a package dpkg does not know is reported on stderr only.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $wanted 2>/dev/null | awk '$NF == "installed" {print $1}' || true)
missing=()
for pkg in $wanted; do
  grep -qx "$pkg" <<<"$installed" || missing+=("$pkg")
done
sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
# This machine's Node.js ships its own npm; Debian's npm conflicts with it.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive ${sudo:-} apt-get install -y -q npm
fi
