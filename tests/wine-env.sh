# Sourced by the Wine helpers: one environment for every Wine process of a
# test run, and the prefix and X server a run gets.
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The build tree holds the template prefix and the per-run prefixes.
MAILVANE_WINE_ROOT="${MAILVANE_WINE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../build/wine}"

# A fresh prefix at $1, made from the template of tests/wine-template.sh. The
# template's DLLs are never written, so hard links are enough for them; the
# registry files are written and must be copies of their own.
copy_template_prefix() {
  mkdir -p "$1"
  cp -al "$MAILVANE_WINE_ROOT/template/." "$1/"
  local f
  for f in "$1"/*.reg; do cp --remove-destination "$MAILVANE_WINE_ROOT/template/$(basename "$f")" "$f"; done
}

# Starts Xvfb with the screen $1 (such as 1280x1024x24) and exports its
# DISPLAY; xvfb_pid is its process id, for the caller to end. The server picks
# a free display itself and names it once it accepts clients, so runs side by
# side never race for one.
start_xvfb() {
  local ready number=
  ready=$(mktemp -u "${TMPDIR:-/tmp}/mailvane-xvfb.XXXXXX")
  mkfifo "$ready"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r number <"$ready" || true
  rm -f "$ready"
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
}
