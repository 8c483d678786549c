#!/usr/bin/env bash
# Renders the configuration windows (dialogs, editors, test windows, settings, login
# browser on a local page, the eight tabs of the collection-rule editor, the six pages of
# the posting-rule editor, the information window after a list test on a local page)
# offscreen into build/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target test_config test_app
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
./build/tests/test_config --gtest_filter='RenderWindows.*:CjEditorTest.RendersEachTab:PostEditorTest.RendersItsPages'
./build/tests/test_app --gtest_filter='CjStepRoad.InformationWindowAfterAListTestRenders'
ls build/screenshots
