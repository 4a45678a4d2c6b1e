#!/usr/bin/env bash
# Shows the logon dialog under Xvfb and takes a screenshot of it:
#   tests/mail/logon-screenshot.sh BUILD_DIR OUTPUT.png [LANGUAGE_FILE [LCID]]
# With a language file the dialog shows that file's texts (LCID 1049 unless given).
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
if [ -n "${3:-}" ]; then
  export MAILVANE_LOGON_LNG="Z:$(realpath "$3" | tr / '\\')"
  export MAILVANE_LOGON_LANGUAGE="${4:-1049}"
  export WINEDEBUG WINEDLLOVERRIDES
fi
here=$(cd "$(dirname "$0")" && pwd)
export MAILVANE_WINE_ROOT="$build/wine"
. "$here/../wine-env.sh"
"$here/../wine-template.sh"
prefix=$(mktemp -d "$MAILVANE_WINE_ROOT/shot.XXXXXX")
copy_template_prefix "$prefix"
export WINEPREFIX="$prefix"

start_xvfb 800x600x24
xvfb=$xvfb_pid
cleanup() { wineserver -k >/dev/null 2>&1 || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$prefix"; }
trap cleanup EXIT

MAILVANE_LOGON_HOLD_MS=8000 wine "$build/tests/mail/mail_logon_test.exe" \
  --gtest_also_run_disabled_tests --gtest_filter='*HoldOpenForScreenshot' >/dev/null &
test=$!
sleep 6
# The screen is black around the dialog: keep the dialog.
import -window root "$out.full.png"
convert "$out.full.png" -trim +repage "$out"
rm -f "$out.full.png"
wait "$test"
echo "screenshot: $out"
