#!/bin/bash
# Builds the file readers natively with libFuzzer and the sanitizers and runs
# them for a while: tests/update/fuzz/run.sh [seconds, default 60]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out="${MAILVANE_FUZZ_DIR:-/tmp/mailvane-fuzz}"
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$here/native" -I"$root" -I"$root/platform" \
  "$here/fuzz_readers.cpp" "$root/update/uVersion.cpp" "$root/update/uUpdateFile.cpp" \
  "$root/platform/sys/SysUtils.cpp" -o "$out/fuzz_readers"
# Seeds: a good version list with two items and a good update file.
printf 'VILF\x00\x01\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\xe5\x40\x01\x00\x01\x00\x00\x00\x19\x00http://x/\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$out/corpus/version.dat"
printf '\x01\x00\x01\x00\x00\x00\x19\x00\x00\x00\x00\x00\x00\x40\xe5\x40\x09\x00http://x/' >"$out/corpus/update.dat"
"$out/fuzz_readers" -max_total_time="${1:-60}" -max_len=4096 "$out/corpus"
