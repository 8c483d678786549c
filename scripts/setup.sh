#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only those
# that are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-webengine-dev qt6-translations-l10n
  libsqlite3-dev libcurl4-openssl-dev libpcre2-dev libicu-dev zlib1g-dev libarchive-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyftpdlib
  fonts-noto-cjk ca-certificates xauth xvfb xdotool x11-utils openbox
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
