#!/usr/bin/env bash
# Runs one Windows executable under Wine in a prefix of its own, so that
# parallel test runs never share registry state. Used as the cross-compiling
# emulator of the build.
set -uo pipefail
. "$(dirname "$0")/wine-env.sh"

"$(dirname "$0")/wine-template.sh" || exit 1
prefix=$(mktemp -d "$MAILVANE_WINE_ROOT/run.XXXXXX")
# The DLLs of the template are never written, so hard links are enough for
# them; the registry files are written and must be copies of their own.
cp -al "$MAILVANE_WINE_ROOT/template/." "$prefix/"
for f in "$prefix"/*.reg; do cp --remove-destination "$MAILVANE_WINE_ROOT/template/$(basename "$f")" "$f"; done
export WINEPREFIX="$prefix"

cleanup() { wineserver -k >/dev/null 2>&1; rm -rf "$prefix"; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
else
  wine "$@"
fi
