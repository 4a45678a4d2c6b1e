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
  # Wine draws the window frames itself, so screenshots show them without a
  # window manager.
  WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # The pop-ups are drawn in Times New Roman, which Wine lacks; Liberation
  # Serif has the same metrics, so their words break where they would on Windows.
  cp /usr/local/lib/mailvane/fonts/LiberationSerif-*.ttf "$template/drive_c/windows/Fonts/" 2>/dev/null || true
  WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' \
    /d 'Liberation Serif' /f >/dev/null 2>&1
  WINEPREFIX="$template" wineserver -w
  touch "$template/.ready"
fi
