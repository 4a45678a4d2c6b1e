#!/usr/bin/env bash
# Takes the pictures of the notification-area icon, its tooltip and its menu
# for the README: tests/notify/tray-screenshot.sh BUILD_DIR [OUTPUT.png]
# (the tooltip's picture goes beside OUTPUT, as OUTPUT-tip.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(cd "${1:?build directory}" && pwd)
out=${2:-$root/docs/screenshots/tray.png}
. "$root/scripts/common.sh"
ensure_display
# The icon must appear on the display taken below, not on one of its own.
unset MAILVANE_XVFB_DISPLAY
export MAILVANE_WINE_ROOT="$tree/wine"
# A desktop of Wine's own draws the task bar with its notification area.
MAILVANE_TRAY_HOLD_MS=10000 "$root/tests/wine-run.sh" explorer /desktop=shell,800x600 \
  "Z:$(echo "$tree/tests/notify/notify_tray_test.exe" | tr / '\\')" \
  --gtest_also_run_disabled_tests --gtest_filter='*HoldForScreenshot' >/dev/null &
test_pid=$!
mkdir -p "$(dirname "$out")"
# The right end of the desktop's task bar: first with the icon's tooltip,
# then with its menu open.
# The pointer rests on the icon for the first half of the hold, then the
# menu opens for the second.
sleep 4
import -window root -crop 800x50+0+550 +repage "${out%.png}-tip.png"
sleep 6
import -window root -crop 400x160+400+440 +repage "$out"
wait $test_pid
echo "screenshot: $out"
