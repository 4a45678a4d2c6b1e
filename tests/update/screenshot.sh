#!/bin/bash
# Takes the picture of the update window in docs/screenshots/update.png from
# a built tree: tests/update/screenshot.sh [build directory]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(cd "${1:-$root/build}" && pwd)
. "$root/scripts/common.sh"
ensure_display
# The window must appear on the display taken below, not on one of its own.
unset MAILVANE_XVFB_DISPLAY
export MAILVANE_WINE_ROOT="$tree/wine"
MAILVANE_SCREENSHOT_HOLD_MS=1 "$root/tests/wine-run.sh" "$tree/tests/update/update_window_test.exe" \
  --gtest_filter=UpdateWindowTest.ShowsTheReleaseWithItsDetailLinkAboveTheTaskbar &
test_pid=$!
sleep 3
mkdir -p "$root/docs/screenshots"
# The window and a margin of the desktop around it, at the bottom right.
import -window root -crop 320x264+960+760 +repage "$root/docs/screenshots/update.png"
wait $test_pid
