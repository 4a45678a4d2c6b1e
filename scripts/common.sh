# Sourced by the scripts: paths, the build, and an X server when there is none.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MAILVANE_BUILD_DIR:-$root/build}"

build_all() {
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build"
}

# Starts Xvfb on a free display when DISPLAY is not set; stopped at exit.
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 90 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  export DISPLAY=":$n"
  # Shared by everything this script runs; tests/wine-run.sh gives each test
  # program a display of its own instead.
  export MAILVANE_XVFB_DISPLAY=":$n"
}
