#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
. "$(dirname "$0")/common.sh"
build_all
ensure_display
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
