# Sourced by the Wine helpers: one environment for every Wine process of a test run.
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The build tree holds the template prefix and the per-run prefixes.
MAILVANE_WINE_ROOT="${MAILVANE_WINE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../build/wine}"
