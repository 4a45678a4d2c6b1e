#!/usr/bin/env bash
# Takes the pictures of the new-mail window for the README:
#   tests/notify/screenshots.sh BUILD_DIR
# (BUILD_DIR holds tests/notify/show_message.exe). Writes
# docs/screenshots/message-single.png and message-several.png.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bindir=$(cd "${1:?build directory}" && pwd)
. "$root/tests/wine-env.sh"
export MAILVANE_WINE_ROOT="$bindir/wine"
"$root/tests/wine-template.sh"
. "$root/scripts/common.sh"
ensure_display
out="$root/docs/screenshots"
mkdir -p "$out"

shoot() {
  local name=$1; shift
  local prefix
  prefix=$(mktemp -d "$MAILVANE_WINE_ROOT/shot.XXXXXX")
  copy_template_prefix "$prefix"
  WINEPREFIX="$prefix" wine "$bindir/tests/notify/show_message.exe" "$@" &
  local pid=$!
  sleep 6
  # The window sits in the screen's bottom right corner.
  import -window root -crop 320x160+960+864 +repage "$out/$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}

shoot message-single 1 2300 " Support Desk <support@example.com>"
shoot message-several 3 14800 ""
