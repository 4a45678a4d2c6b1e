#!/usr/bin/env bash
# The demo leaves the tracked tree as it found it: run headless, it keeps its
# pictures in the build tree and never writes over the README's ones.
#   tests/demo_pictures_test.sh BUILD_DIR
# Runs scripts/run.sh under its own Xvfb with a stand-in for the demo's user
# that only leaves a picture where it is told to, so it takes seconds; like
# any headless demo it starts build/screenshots afresh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/user.sh" <<'USER'
#!/usr/bin/env bash
# The program's folder, the folder for the pictures and the pause.
[ -n "$2" ] || { echo "no folder for the pictures: the demo did not run headless" >&2; exit 1; }
mkdir -p "$2"
printf 'picture of this run' >"$2/status-window.png"
USER
chmod +x "$work/user.sh"

# What the README shows, as it was before the run, to compare and to put back.
mkdir -p "$work/before"
[ -d "$root/docs/screenshots" ] && cp -a "$root/docs/screenshots/." "$work/before/"

status=0
env -u DISPLAY MAILVANE_BUILD_DIR="$build" MAILVANE_DEMO_USER="$work/user.sh" "$root/scripts/run.sh" || status=$?
if [ "$status" != 0 ]; then
  echo "FAIL: the demo ended with $status"
  exit 1
fi
if ! diff -r -q "$work/before" "$root/docs/screenshots" >/dev/null 2>&1; then
  echo "FAIL: the demo changed $root/docs/screenshots; putting the pictures back"
  rm -rf "$root/docs/screenshots"
  mkdir -p "$root/docs/screenshots"
  cp -a "$work/before/." "$root/docs/screenshots/"
  exit 1
fi
if [ "$(cat "$build/screenshots/status-window.png" 2>/dev/null)" != "picture of this run" ]; then
  echo "FAIL: the picture is not in $build/screenshots"
  exit 1
fi
echo "the demo's pictures stay in $build/screenshots"
