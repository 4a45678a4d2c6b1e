#!/usr/bin/env bash
# The demo: installs what is missing, builds, prepares a fresh Wine prefix and
# starts Dovecot and a loopback web site (tests/e2e/servers.py) with a mailbox
# of a few messages and a newer published version. The demo's user
# (scripts/demo/demo.cpp) then writes the mail client's account, installs the
# program from its status window, types the mailbox password into the logon
# dialog and lets the resident instance announce the new mail and the update.
#
# With a display the windows stay MAILVANE_DEMO_PAUSE seconds (default 4) on
# the screen. Without one it runs under Xvfb and saves a picture of each
# window into build/screenshots/ only: the README's pictures in
# docs/screenshots/ change only through scripts/refresh-screenshots.sh.
# MAILVANE_DEMO_USER names another demo user to run in place of the built one
# (a command that takes the program folder, the picture folder and the pause).
# Everything it started is stopped by process id when it ends or is interrupted.
set -euo pipefail
. "$(dirname "$0")/common.sh"
build_all
. "$root/tests/wine-env.sh"
export MAILVANE_WINE_ROOT="$build/wine"

headless=0
[ -z "${DISPLAY:-}" ] && headless=1
ensure_display

servers_pid=
cleanup() {
  trap - EXIT INT TERM
  set +e
  [ -n "$servers_pid" ] && kill "$servers_pid" 2>/dev/null && wait "$servers_pid" 2>/dev/null
  # Ending the demo's Wine session ends the resident instance as a log-off would.
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  return 0
}
prefix="$MAILVANE_WINE_ROOT/demo-prefix"
trap cleanup EXIT
trap 'exit 130' INT TERM

# A fresh prefix for every demo: nothing installed, no account, no cache.
"$root/tests/wine-template.sh"
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
rm -rf "$prefix"
copy_template_prefix "$prefix"
export WINEPREFIX="$prefix"

program="$build/demo/Mailvane"
rm -rf "$program"
mkdir -p "$program"
cp "$build/mailvane.exe" "$build/mailvane.lng" "$program/"
# The copy is an hour old, as an installed program is: the version that the
# web site publishes during the demo is then plainly the later one.
touch -d '1 hour ago' "$program/mailvane.exe"

shots=
pause=${MAILVANE_DEMO_PAUSE:-4}
if [ "$headless" = 1 ]; then
  shots="$build/screenshots"
  rm -rf "$shots"
  pause=0
fi

user=(wine "$build/tests/e2e/mailvane_demo.exe")
[ -n "${MAILVANE_DEMO_USER:-}" ] && user=("$MAILVANE_DEMO_USER")
"$root/tests/e2e/servers.py" --workdir "$build" -- "${user[@]}" "$program" "$shots" "$pause" &
servers_pid=$!
status=0
wait "$servers_pid" || status=$?
servers_pid=

[ "$status" = 0 ] && [ -n "$shots" ] && echo "screenshots: $shots"
exit "$status"
