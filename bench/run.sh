#!/usr/bin/env bash
# Builds and runs the account-check benchmark: mailboxes of the given sizes
# on a private Dovecot behind a proxy that delays each direction by 20 ms.
# Mailvane checks in mode cmUnique, first with an empty cache (all new) and
# then again (nothing new); beside it, through the same proxy: a fully
# pipelined client standing for the floor, Python's poplib (USER, PASS,
# UIDL, QUIT), "fetchmail -c" and mpop, the last three with every id already
# known for the nothing-new check. Every connection is timed at the proxy;
# each size runs RUNS rounds of all clients in turn and the table shows the
# medians. Mailvane's own wall and processor time and its peak resident
# memory during the check come from inside the program.
#
#   bench/run.sh [SIZES...]      (default: 1000 10000 100000; RUNS=3)
#
# COMPARE=EXE runs another build's pop3_bench.exe as "mailvane-b" in the
# same rounds, first in every other round, to measure a change side by side.
# TRACE=DIR keeps, for each size N, the proxy's trace of every connection in
# DIR/N/ (numbered as they ended) and each run's figures in DIR/results.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/common.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
runs=${RUNS:-3}
delay=0.020

# Quiet when it builds; the compiler's words when it does not.
if ! built=$(build_all pop3_bench 2>&1); then echo "$built" >&2; exit 1; fi
export MAILVANE_WINE_ROOT="$build/wine"
ensure_display
"$root/tests/wine-template.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-bench.XXXXXX")
# Dovecot's own users must reach the server directory inside.
chmod 0755 "$work"
proxy_pid=
cleanup() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null
  "$root/tests/dovecot/stop-dovecot.sh" "$work/dovecot" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

user=anna
password="bench-$RANDOM$RANDOM"
results=$work/results

# N small messages, already seen by Dovecot once so that its indexing is not timed.
fill_mailbox() {
  local n=$1 maildir=$work/dovecot/Maildir
  python3 - "$maildir/cur" "$n" <<'PY'
import sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(1, n + 1):
    with open("%s/%07d.bench:2," % (folder, i), "w", newline="") as f:
        f.write("From: Sender %d <sender%d@example.test>\r\nTo: anna@example.test\r\n"
                "Subject: Message %d\r\nMessage-ID: <%d@example.test>\r\n"
                "Date: Tue, 22 Dec 2026 06:00:00 +0000\r\n\r\nHello.\r\n" % (i, i, i, i))
PY
  chown -R --reference="$maildir" "$maildir/cur" 2>/dev/null || true
  python3 - "$2" "$user" "$password" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
f = s.makefile("rb")
def line(): return f.readline()
line()
for c in ("USER " + sys.argv[2], "PASS " + sys.argv[3], "UIDL"):
    s.sendall((c + "\r\n").encode())
    r = line()
    if not r.startswith(b"+OK"): sys.exit("warm-up failed: %r" % r)
while line() not in (b".\r\n", b""): pass
s.sendall(b"LIST\r\n"); line()
while line() not in (b".\r\n", b""): pass
s.sendall(b"QUIT\r\n"); line()
PY
}

fetchmail_rc() {  # port idfile
  printf 'set no syslog\nset idfile "%s"\npoll 127.0.0.1 with proto POP3 port %s uidl\n  user "%s" there with password "%s" is root here\n  options keep sslproto %s\n' \
    "$2" "$1" "$user" "$password" "''" >"$work/fetchmailrc"
  chmod 0600 "$work/fetchmailrc"
}

mpop_run() {  # port
  mpop -C /dev/null --host=127.0.0.1 --port="$1" --tls=off --auth=user --user="$user" \
    --passwordeval="echo $password" --keep=on --only-new=on --uidls-file="$work/mpop-uidls" \
    --delivery=maildir,"$work/mpop-box" --received-header=off --quiet 2>&1
}

# fetchmail -c says "no mail" with status 1.
fetchmail_check() {
  local status=0
  fetchmail -c -f "$work/fetchmailrc" || status=$?
  [ "$status" -le 1 ]
}

stats_lines() { wc -l <"$work/stats"; }

# Waits until the proxy has written COUNT lines in all (each connection ends with one).
await_stats() {
  for _ in $(seq 400); do [ "$(stats_lines)" -ge "$1" ] && return 0; sleep 0.05; done
  echo "bench: the proxy recorded no connection" >&2
  return 1
}

# Runs one client that makes one connection; records "N CHECK CLIENT RUN <proxy fields> <extra>".
record() {  # n check client run command...
  local n=$1 check=$2 client=$3 run=$4 before
  shift 4
  before=$(stats_lines)
  "$@" >/dev/null 2>&1 || echo "bench: $client $check failed" >&2
  await_stats $((before + 1))
  echo "$n $check $client $run $(sed -n "$((before + 1))p" "$work/stats") - - -" >>"$results"
}

: >"$results"
for n in "${sizes[@]}"; do
  "$root/tests/dovecot/stop-dovecot.sh" "$work/dovecot" 2>/dev/null || true
  rm -rf "$work/dovecot"
  port=$("$root/tests/dovecot/start-dovecot.sh" "$work/dovecot" 0 "$user" "$password")
  fill_mailbox "$n" "$port"

  : >"$work/stats"
  rm -f "$work/proxy-port"
  trace=()
  if [ -n "${TRACE:-}" ]; then
    mkdir -p "$TRACE/$n"
    trace=("$TRACE/$n")
  fi
  python3 "$here/delay_proxy.py" "$port" "$delay" "$work/stats" "$work/proxy-port" "${trace[@]}" &
  proxy_pid=$!
  for _ in $(seq 100); do [ -s "$work/proxy-port" ] && break; sleep 0.05; done
  proxy=$(cat "$work/proxy-port")

  # The peers learn every id once, directly from Dovecot and untimed.
  mkdir -p "$work/fm" "$work/mpop-box"/{cur,new,tmp}
  export FETCHMAILHOME=$work/fm
  rm -f "$work/fm/ids-known" "$work/mpop-uidls"
  fetchmail_rc "$port" "$work/fm/ids-known"
  fetchmail -f "$work/fetchmailrc" --bsmtp "$work/fm/bsmtp" >/dev/null 2>&1 || true
  rm -f "$work/fm/bsmtp"
  mpop_run "$port" >/dev/null || echo "bench: mpop could not learn the ids" >&2
  rm -rf "$work/mpop-box" && mkdir -p "$work/mpop-box"/{cur,new,tmp}

  for run in $(seq "$runs"); do
    # Mailvane: both checks in one process, one connection each; and the
    # build to compare with, when there is one, first in every other round
    # so that neither always follows the same client.
    clients=(mailvane ${COMPARE:+mailvane-b})
    [ $((run % 2)) = 0 ] && [ -n "${COMPARE:-}" ] && clients=(mailvane-b mailvane)
    for client in "${clients[@]}"; do
      exe=$build/bench/pop3_bench.exe
      [ "$client" = mailvane ] || exe=$COMPARE
      before=$(stats_lines)
      out=$("$root/tests/wine-run.sh" "$exe" "$proxy" "$user" "$password" | tr -d '\r')
      await_stats $((before + 2))
      for i in 1 2; do
        check=$([ $i = 1 ] && echo all-new || echo nothing-new)
        read -r _ _ wall _ cpu peak <<<"$(echo "$out" | awk -v c="$check" '$2==c')"
        echo "$n $check $client $run $(sed -n "$((before + i))p" "$work/stats") $wall $cpu $peak" >>"$results"
      done
    done

    record "$n" all-new floor "$run" python3 "$here/peers.py" pipelined "$proxy" "$user" "$password" "$n" all-new
    record "$n" nothing-new floor "$run" python3 "$here/peers.py" pipelined "$proxy" "$user" "$password" "$n" nothing-new
    record "$n" nothing-new poplib "$run" python3 "$here/peers.py" poplib "$proxy" "$user" "$password"

    rm -f "$work/fm/ids-empty"
    fetchmail_rc "$proxy" "$work/fm/ids-empty"
    record "$n" all-new fetchmail "$run" fetchmail_check
    fetchmail_rc "$proxy" "$work/fm/ids-known"
    record "$n" nothing-new fetchmail "$run" fetchmail_check
    record "$n" nothing-new mpop "$run" mpop_run "$proxy"
  done
  kill "$proxy_pid" 2>/dev/null; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
done

[ -n "${TRACE:-}" ] && cp "$results" "$TRACE/results"
python3 - "$results" "$delay" "$runs" <<'PY'
import statistics, sys
from collections import defaultdict
rows = defaultdict(list)
for line in open(sys.argv[1]):
    f = line.split()
    n, check, client = int(f[0]), f[1], f[2]
    commands, turns, up, down, ms = int(f[4]), int(f[5]), int(f[6]), int(f[7]), float(f[8])
    extra = [None if x == "-" else float(x) for x in f[9:12]]
    rows[(n, check, client)].append((ms, turns, commands, down, *extra))

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None

def fmt(v, pattern="%.0f"):
    return "-" if v is None else pattern % v

print()
print("Account check through a proxy delaying each direction by %.0f ms; medians of %s interleaved runs."
      % (float(sys.argv[2]) * 1000, sys.argv[3]))
print("conn ms and trips are measured at the proxy for every client alike; wall, cpu and peak are")
print("Mailvane's own (peak: resident memory above idle during the check, per message). The ratio is to")
print("the best peer: the floor client for all-new, the fastest of poplib, fetchmail and mpop for nothing-new.")
print()
print("%-8s %-12s %-10s %9s %6s %9s %10s %9s %8s %10s %7s" %
      ("messages", "check", "client", "conn ms", "trips", "commands", "down KB", "wall ms", "cpu ms", "peak B/id", "ratio"))
order = ["mailvane", "mailvane-b", "floor", "poplib", "fetchmail", "mpop"]
for n in sorted({k[0] for k in rows}):
    for check in ("all-new", "nothing-new"):
        stats = {}
        for client in order:
            runs = rows.get((n, check, client))
            if not runs:
                continue
            stats[client] = [median([r[i] for r in runs]) for i in range(7)]
        peers = ["floor"] if check == "all-new" else ["poplib", "fetchmail", "mpop"]
        best = min((stats[p][0] for p in peers if p in stats), default=None)
        for client, s in stats.items():
            ms, turns, commands, down, wall, cpu, peak = s
            ratio = "%.2f" % (ms / best) if best else "-"
            per_id = None if peak is None else peak / n
            print("%-8d %-12s %-10s %9.0f %6.0f %9.0f %10.0f %9s %8s %10s %7s" %
                  (n, check, client, ms, turns, commands, down / 1024, fmt(wall), fmt(cpu), fmt(per_id), ratio))
PY
