#!/usr/bin/env bash
# Takes the pictures of the new-mail window for the README:
#   tests/notify/screenshots.sh BUILD_DIR
# (BUILD_DIR holds tests/notify/show_message.exe). Writes
# docs/screenshots/message-single.png, message-several.png and the senders
# in three scripts (message-latin, -cyrillic, -greek).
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
# Senders in three scripts on a Western system.
LC_ALL=en_US.UTF-8 shoot message-latin 1 2300 " =?utf-8?Q?Jos=C3=A9_Mu=C3=B1oz_J=C3=B6rg?= <jose@example.com>"
LC_ALL=en_US.UTF-8 shoot message-cyrillic 1 2300 " =?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <ivan@example.com>"
LC_ALL=en_US.UTF-8 shoot message-greek 1 2300 " =?iso-8859-7?B?w+n+8ePv8iDQ4fDh5Pzw7/Xr7/I=?= <giorgos@example.com>"
