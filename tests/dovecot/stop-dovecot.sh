#!/usr/bin/env bash
# Stops a Dovecot started by start-dovecot.sh BASE_DIR, by its process id.
set -uo pipefail
base=${1:?usage: stop-dovecot.sh BASE_DIR}
pidfile="$base/dovecot.pid"
[ -s "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
kill "$pid" 2>/dev/null || { rm -f "$pidfile"; exit 0; }
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
rm -f "$pidfile"
exit 0
