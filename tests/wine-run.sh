#!/usr/bin/env bash
# Runs one Windows executable under Wine in a prefix of its own, so that
# parallel test runs never share registry state. Used as the cross-compiling
# emulator of the build.
set -uo pipefail
. "$(dirname "$0")/wine-env.sh"

"$(dirname "$0")/wine-template.sh" || exit 1
prefix=$(mktemp -d "$MAILVANE_WINE_ROOT/run.XXXXXX")
copy_template_prefix "$prefix"
export WINEPREFIX="$prefix"

xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$prefix"
}
trap cleanup EXIT
# A run that is stopped (a test's time-out) takes its display and prefix along.
trap 'exit 1' INT TERM HUP

# A run gets an X display of its own when there is none or only the one that
# the scripts started for all runs (MAILVANE_XVFB_DISPLAY): test programs that
# run side by side would take the keyboard focus and the foreground from each
# other on a shared display. Any other display (a harness's own, a desktop to
# watch on) is used as it is.
if [ -z "${DISPLAY:-}" ] || [ "$DISPLAY" = "${MAILVANE_XVFB_DISPLAY:-}" ]; then
  start_xvfb 1280x1024x24 || exit 1
fi
wine "$@"
