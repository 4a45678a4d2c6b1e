# Sourced by the scripts: paths, the build, and an X server when there is none.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MAILVANE_BUILD_DIR:-$root/build}"

# Installs what is missing, configures the build and builds the targets
# given (everything without any).
build_all() {
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build" --target "$@"
  else
    cmake --build "$build"
  fi
}

# Starts Xvfb on a display the server picks itself when DISPLAY is not set;
# stopped at exit. Scripts running side by side never race for a display.
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  declare -F start_xvfb >/dev/null || . "$root/tests/wine-env.sh"
  start_xvfb 1280x1024x24
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  # The EXIT trap is the calling script's to replace, and a killed script
  # runs none: a watch on the script stops the server either way.
  local owner=$$ server=$xvfb_pid
  (
    trap '' INT HUP
    while kill -0 "$owner" 2>/dev/null && kill -0 "$server" 2>/dev/null; do sleep 0.5; done
    kill "$server" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  # Shared by everything this script runs; tests/wine-run.sh gives each test
  # program a display of its own instead.
  export MAILVANE_XVFB_DISPLAY="$DISPLAY"
}
