#!/usr/bin/env bash
# The X server that ensure_display starts stops with the script that asked
# for it: when that script has replaced the EXIT trap with its own (as the
# benchmarks do), and when it is killed outright.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
unset DISPLAY
status=0
for how in replaced-trap killed; do
  pidfile=$(mktemp)
  case $how in
    replaced-trap) script='ensure_display; echo "$xvfb_pid" >"$2"; trap "true" EXIT' ;;
    killed) script='ensure_display; echo "$xvfb_pid" >"$2"; kill -9 $$' ;;
  esac
  { bash -c '. "$1/scripts/common.sh"; '"$script" _ "$root" "$pidfile"; } >/dev/null 2>&1
  pid=$(cat "$pidfile")
  rm -f "$pidfile"
  if [ -z "$pid" ]; then
    echo "FAIL $how: no X server started"
    status=1
    continue
  fi
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $how: the X server ($pid) is still running"
    kill "$pid"
    status=1
  else
    echo "ok $how"
  fi
done
exit $status
