#!/usr/bin/env bash
# Builds and runs the account-check benchmark: mailboxes of 100, 1,000 and
# 10,000 messages on a private Dovecot behind a proxy that delays each
# direction by 20 ms, checked in mode cmUnique first with an empty cache
# (all new) and then again (nothing new), side by side with "fetchmail -c"
# on the same mailbox through the same proxy. Prints a table of wall time,
# round trips and commands sent.
#
#   bench/run.sh [SIZES...]      (default: 100 1000 10000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/common.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 10000)
delay=0.020

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pop3_bench >/dev/null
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
s.sendall(b"QUIT\r\n"); line()
PY
}

fetchmail_rc() {  # port idfile
  printf 'set no syslog\nset idfile "%s"\npoll 127.0.0.1 with proto POP3 port %s uidl\n  user "%s" there with password "%s" is root here\n  options keep sslproto %s\n' \
    "$2" "$1" "$user" "$password" "''" >"$work/fetchmailrc"
  chmod 0600 "$work/fetchmailrc"
}

now() { date +%s.%N; }

results=()
for n in "${sizes[@]}"; do
  "$root/tests/dovecot/stop-dovecot.sh" "$work/dovecot" 2>/dev/null || true
  rm -rf "$work/dovecot"
  port=$("$root/tests/dovecot/start-dovecot.sh" "$work/dovecot" 0 "$user" "$password")
  fill_mailbox "$n" "$port"

  : >"$work/stats"
  rm -f "$work/proxy-port"
  python3 "$here/delay_proxy.py" "$port" "$delay" "$work/stats" "$work/proxy-port" &
  proxy_pid=$!
  for _ in $(seq 100); do [ -s "$work/proxy-port" ] && break; sleep 0.05; done
  proxy=$(cat "$work/proxy-port")

  # Mailvane: both checks in one run; one connection each.
  out=$("$root/tests/wine-run.sh" "$build/bench/pop3_bench.exe" "$proxy" "$user" "$password" | tr -d '\r')
  for _ in $(seq 100); do [ "$(wc -l <"$work/stats")" -ge 2 ] && break; sleep 0.05; done
  mv_all=$(echo "$out" | awk '$2=="all-new"{print $3, $4}')
  mv_none=$(echo "$out" | awk '$2=="nothing-new"{print $3, $4}')
  mv_all_stats=$(sed -n 1p "$work/stats")
  mv_none_stats=$(sed -n 2p "$work/stats")

  # fetchmail -c with no ids known (all new), then with every id known
  # (fetched once directly from Dovecot, not timed): nothing new.
  mkdir -p "$work/fm"
  export FETCHMAILHOME=$work/fm
  rm -f "$work/fm/ids"
  fetchmail_rc "$proxy" "$work/fm/ids"
  t0=$(now)
  fm_all_text=$(fetchmail -c -f "$work/fetchmailrc" 2>&1 || true)
  t1=$(now)
  fetchmail_rc "$port" "$work/fm/ids"
  fetchmail -f "$work/fetchmailrc" --mda "cat >/dev/null" >/dev/null 2>&1 || true
  fetchmail_rc "$proxy" "$work/fm/ids"
  t2=$(now)
  fm_none_text=$(fetchmail -c -f "$work/fetchmailrc" 2>&1 || true)
  t3=$(now)
  for _ in $(seq 100); do [ "$(wc -l <"$work/stats")" -ge 4 ] && break; sleep 0.05; done
  fm_all_stats=$(sed -n 3p "$work/stats")
  fm_none_stats=$(sed -n 4p "$work/stats")
  kill "$proxy_pid" 2>/dev/null; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=

  fm_all_ms=$(echo "$t0 $t1" | awk '{printf "%.1f", ($2-$1)*1000}')
  fm_none_ms=$(echo "$t2 $t3" | awk '{printf "%.1f", ($2-$1)*1000}')
  fm_all_seen=$(echo "$fm_all_text" | grep -o '[0-9]* messages*\( ([0-9]* seen)\)*' | head -1 || true)
  fm_none_seen=$(echo "$fm_none_text" | grep -o '[0-9]* messages*\( ([0-9]* seen)\)*' | head -1 || true)
  results+=("$n all-new $mv_all | $mv_all_stats | $fm_all_ms | $fm_all_stats | $fm_all_seen")
  results+=("$n nothing-new $mv_none | $mv_none_stats | $fm_none_ms | $fm_none_stats | $fm_none_seen")
done

echo
echo "Account check, mode cmUnique, 20 ms each way (round trips and commands counted by the proxy)"
printf '%-8s %-12s | %10s %6s %6s %8s | %10s %6s %6s | %7s | %s\n' \
  messages check "mailvane ms" new "trips" commands "fetchmail ms" trips commands ratio "fetchmail says"
for r in "${results[@]}"; do
  IFS='|' read -r a b c d e <<<"$r"
  read -r n check ms new <<<"$a"
  read -r cmds trips _ _ <<<"$b"
  read -r fms <<<"$c"
  read -r fcmds ftrips _ _ <<<"$d"
  ratio=$(echo "$ms $fms" | awk '{ if ($2 > 0) printf "%.2f", $1/$2; else print "-" }')
  printf '%-8s %-12s | %10s %6s %6s %8s | %10s %6s %6s | %7s | %s\n' \
    "$n" "$check" "$ms" "$new" "$trips" "$cmds" "$fms" "$ftrips" "$fcmds" "$ratio" "$(echo $e)"
done
