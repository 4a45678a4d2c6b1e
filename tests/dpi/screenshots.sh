#!/usr/bin/env bash
# A picture of every window at 96, 120, 144 and 192 DPI, as the window test
# lays them out:
#   tests/dpi/screenshots.sh BUILD_DIR OUTPUT_DIR [DPI...]
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
here=$(cd "$(dirname "$0")" && pwd)
export MAILVANE_WINE_ROOT="$build/wine"
. "$here/../wine-env.sh"
"$here/../wine-template.sh"

xvfb_pid=
prefix=
cleanup() {
  [ -n "$prefix" ] && { wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"; }
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb 1280x1024x24

for dpi in "${@:-96 120 144 192}"; do
  for d in $dpi; do
    prefix=$(mktemp -d "$MAILVANE_WINE_ROOT/shot.XXXXXX")
    copy_template_prefix "$prefix"
    export WINEPREFIX="$prefix"
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$d" /f >/dev/null 2>&1
    MAILVANE_DPI_REPORT='C:\report.txt' MAILVANE_DPI_PICTURES="Z:${out//\//\\}" MAILVANE_DPI_HOLD_MS=300 \
      wine "$build/tests/dpi/window_dpi_test.exe" --gtest_also_run_disabled_tests \
      --gtest_filter=DpiRun.DISABLED_Report >/dev/null 2>&1 || echo "the run at $d DPI failed" >&2
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    prefix=
  done
done
for bmp in "$out"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  echo "screenshot: ${bmp%.bmp}.png"
done
