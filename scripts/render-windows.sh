#!/bin/sh
# Renders the main window offscreen into PNG files (welcome sheet included) under
# build/screenshots. Run after a build with tests: scripts/build.sh.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$here/build}"
out="${MK_RENDER_DIR:-$build/screenshots}"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 MK_RENDER_WELCOME=1 MK_RENDER_DIR="$out" \
  "$build/tests/test_runner" --gtest_filter='Render.*'
ls -l "$out"
