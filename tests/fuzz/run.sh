#!/usr/bin/env bash
# The native fuzzers of the readers of outside input.
#   tests/fuzz/run.sh [SECONDS [NAME...]]  runs the named fuzzers (default all) side by side for
#                                          SECONDS each (default 600), then prints executions and
#                                          findings per fuzzer; fails when one found something
#   tests/fuzz/run.sh --build              builds them (ctest does this once)
#   tests/fuzz/run.sh --short NAME         NAME over its seeds and a few seconds more (ctest)
# Builds and results go to $MAILVANE_FUZZ_DIR (default build/fuzz): the grown corpus in
# corpus/NAME, what failed in findings/NAME, the fuzzer's output in logs/NAME.log. Keep a
# finding, once fixed, as a seed in tests/fuzz/seeds/NAME: every run replays the seeds first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="${MAILVANE_FUZZ_DIR:-$root/build/fuzz}"
all=(pop3_session pop3_reply header cache language http_date decode update_readers imap_response)
short_seconds=4

# The longest input each may try: the POP3 conversation must be able to
# cross its 64 KiB line limit.
max_len() {
  case "$1" in
    pop3_session) echo 140000 ;;
    language) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

build() {
  command -v clang++ >/dev/null || "$root/scripts/setup.sh"
  cmake -S "$here" -B "$out/build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$out/build" -- -j "${MAILVANE_FUZZ_JOBS:-4}"
}

known() {
  local name
  for name in "${all[@]}"; do [ "$name" = "$1" ] && return 0; done
  echo "run.sh: no fuzzer named $1 (${all[*]})" >&2
  exit 2
}

case "${1:-}" in
  --build)
    build
    exit 0
    ;;
  --short)
    known "$2"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # A fixed seed, so that a failure here replays.
    exec "$out/build/$2_fuzz" -seed=1 -max_total_time=$short_seconds -max_len="$(max_len "$2")" \
      -timeout=10 -artifact_prefix="$work/" "$work" "$here/seeds/$2"
    ;;
esac

seconds="${1:-600}"
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")
for name in "${names[@]}"; do known "$name"; done
build
pids=()
for name in "${names[@]}"; do
  mkdir -p "$out/corpus/$name" "$out/findings/$name" "$out/logs"
  "$out/build/${name}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/findings/$name/" "$out/corpus/$name" "$here/seeds/$name" \
    >"$out/logs/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
printf '%-16s %14s %9s  %s\n' fuzzer executions findings log
for name in "${names[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log" | tail -1)
  found=$(find "$out/findings/$name" -type f | wc -l)
  printf '%-16s %14s %9s  %s\n' "$name" "${runs:-?}" "$found" "$out/logs/$name.log"
  [ "$found" -eq 0 ] || status=1
done
exit $status
