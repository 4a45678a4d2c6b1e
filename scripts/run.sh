#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it under Wine: the
# resident instance, then the status window. Without a display it runs under
# Xvfb for MAILVANE_RUN_SECONDS (default 15) and leaves a screenshot in the
# build folder.
set -euo pipefail
. "$(dirname "$0")/common.sh"
build_all
. "$root/tests/wine-env.sh"
export WINEPREFIX="$build/wine/run-prefix"
mkdir -p "$WINEPREFIX"
headless=0
[ -z "${DISPLAY:-}" ] && headless=1
ensure_display
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w

exe="$build/mailvane.exe"
wine "$exe" -STARTUP &
sleep 2
if [ "$headless" = 1 ]; then
  wine "$exe" &
  sleep "${MAILVANE_RUN_SECONDS:-15}"
  import -window root "$build/mailvane-screen.png" && echo "screenshot: $build/mailvane-screen.png"
else
  wine "$exe"
fi
# Ending the Wine session ends the resident instance as a log-off would.
wineserver -k
