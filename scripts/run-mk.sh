#!/usr/bin/env bash
# Installs what is missing, builds, and starts MK from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DMK_BUILD_TESTS=OFF -DMK_BUILD_BENCH=OFF
cd build/bin
exec ./MK "$@"
