#!/usr/bin/env bash
# The hostile-server suite over many seeds: tests/pop3/hostile.sh [FIRST [COUNT]]
# (default seeds 1 to 2000). A failing seed is named in the output and replays
# alone with: tests/pop3/hostile.sh SEED 1
set -euo pipefail
. "$(dirname "$0")/../../scripts/common.sh"
build_all
export MAILVANE_WINE_ROOT="$build/wine"
export MAILVANE_HOSTILE_SEEDS="${1:-1} ${2:-2000}"
"$root/tests/wine-template.sh"
"$root/tests/wine-run.sh" "$build/tests/pop3/hostile/pop3_hostile_test.exe"
