#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
. "$(dirname "$0")/common.sh"
# The benchmarks are built too, so that a change that breaks them fails here.
build_all all pop3_bench imap_bench
ensure_display
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
