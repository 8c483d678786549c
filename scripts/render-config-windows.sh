#!/usr/bin/env bash
# Renders the configuration windows (dialogs, editors, test windows, settings, login
# browser on a local page) offscreen into build/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target test_config
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
./build/tests/test_config --gtest_filter='RenderWindows.*'
ls build/screenshots
