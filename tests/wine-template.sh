#!/usr/bin/env bash
# Creates the template Wine prefix once; every test run copies it.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh"
mkdir -p "$MAILVANE_WINE_ROOT"
template="$MAILVANE_WINE_ROOT/template"
exec 9>"$MAILVANE_WINE_ROOT/template.lock"
flock 9
if [ ! -f "$template/.ready" ]; then
  rm -rf "$template"
  WINEPREFIX="$template" wineboot -i >/dev/null 2>&1
  WINEPREFIX="$template" wineserver -w
  touch "$template/.ready"
fi
