#!/usr/bin/env bash
# Takes the demo's pictures afresh (scripts/run.sh under Xvfb, into
# build/screenshots/) and puts them in place of the README's ones in
# docs/screenshots/. The demo alone never touches the tracked pictures: run
# this on purpose, look at the pictures, and commit them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MAILVANE_BUILD_DIR:-$root/build}"
env -u DISPLAY "$root/scripts/run.sh"
mkdir -p "$root/docs/screenshots"
cp "$build"/screenshots/*.png "$root/docs/screenshots/"
echo "pictures refreshed: $root/docs/screenshots"
